// Pages and rows from the image sources: several images in one PNM stream, JPEG through libjpeg,
// TIFF through libtiff in its layouts, size limits from the header, and row-wise scaling against
// the whole-page scaler.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "images/byte_input.h"
#include "images/image_file.h"
#include "images/image_source.h"
#include "images/scaled_rows.h"
#include "picture_files.h"
#include "whole_image_scaling.h"
#include "png_header.h"
#include "scratch_folder.h"

namespace bandjet::print {
namespace {

namespace fs = std::filesystem;

// Runs image sources from opening to their last page and compares pages and errors with what the
// input should give. ReadBytes and ReadFile open a source over memory or a path, and ReadPages
// drains it: NextPage moves on and fills source.page, then ReadRow is called once for each row of
// that page before NextPage is called again. Errors travel as strings, empty for success, and the
// first one ends the reading. Tests that care about pipes, stops or scaling drive the source or
// its byte input directly.
struct Pages {
    std::vector<Image> pages;
    std::string error;
};

// Every page of a source, row by row.
Pages ReadPages(images::ImageSource& source, std::string error) {
    Pages read;
    bool more = true;
    // An error from opening skips the loop and is returned unchanged with no pages.
    while (error.empty()) {
        error = images::NextPage(source, &more);
        // The end of the source is reported through more and not as an error, so both are checked
        // before source.page is used.
        if (!error.empty() || !more) break;
        Image page = MakeImage(source.page.width, source.page.height, source.page.kind);
        // Kept in size_t so that the offset of a row in a large page does not overflow 32 bits.
        const size_t rowSamples = static_cast<size_t>(page.width) * ChannelCount(page.kind);
        for (int32_t y = 0; y < page.height && error.empty(); ++y) {
            error = images::ReadRow(source, page.samples.data() + rowSamples * static_cast<size_t>(y));
        }
        // A page that broke off at one of its rows is kept too, so the number of pages tells an
        // error at a row from one in NextPage.
        read.pages.push_back(std::move(page));
    }
    read.error = error;
    return read;
}

// The source is drained before this returns, so bytes outlives it whether or not the source keeps
// pointing into the string.
Pages ReadBytes(const std::string& bytes) {
    images::ImageSource source;
    const std::string error =
        images::OpenImageBytes(source, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return ReadPages(source, error);
}

Pages ReadFile(const std::string& path) {
    images::ImageSource source;
    const std::string error = images::OpenImageSource(source, path);
    return ReadPages(source, error);
}

// A file in the test program's own folder, removed when the program ends.
fs::path TempPath(const std::string& name) {
    // Every call shares this one folder, so files in use at the same time need different names.
    static const bandjet::testing::ScratchFolder folder("bandjet-images");
    return folder.Folder() / name;
}

TEST(PnmStream, EveryImageIsAPageAndTrailingBytesAreAnError) {
    // The length is given because a sample is a zero byte: 11 bytes of header and 2 of pixels.
    const std::string a("P5 2 1 255\n\x00\xff", 13);
    // One pixel wide and two high with maximum 3, so 3 and 0 read as 65535 and 0. It is 13 bytes
    // long like the first image, which puts whatever follows at the offset 26 named below.
    const std::string b = "P2 1 2 3 3 0\n";
    const std::string c = std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n") +
                          std::string("\x00\x10\x20\x30", 4);
    const struct {
        const char* name;
        std::string stream;
        // The binary image with 1 byte of 4 is refused by NextPage and adds no page. The text
        // image has enough bytes for its size and fails only when row 1, counted from 0, meets the
        // x, so its page counts.
        size_t pages;
        const char* error;
    } cases[] = {
        {"three_images", a + b + c, 3, ""},
        {"white_space_between_and_after", a + "\n" + b + c + "\n\n", 3, ""},
        {"text_after_the_last", a + b + "%%EOF\n", 2, "bytes after image 2 (from offset 26) are not another PNM image"},
        {"an_image_cut_short", a + "P5 2 2 255\n\x01", 1,
         "page 2: image data is cut short: 2 x 2 needs at least 4 bytes, the file has 1 after its header"},
        {"an_image_cut_short_in_its_data", a + "P2 2 2 255\n1 2 3 x", 2,
         "page 2: image data is cut short or malformed at row 1"},
        {"a_broken_second_header", a + "P5 2\n", 1, "page 2: PNM header is cut short or malformed"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Pages read = ReadBytes(test.stream);
        EXPECT_EQ(read.error, test.error);
        ASSERT_EQ(read.pages.size(), test.pages);
        // Each case starts with the same image, which has to come out whole whatever follows it.
        EXPECT_EQ(read.pages[0].samples, (std::vector<uint16_t>{0, 65535}));
        // The cases without an error are the ones with three pages, so pages[2] is not touched for
        // the others.
        if (test.pages >= 2 && test.error[0] == '\0') {
            EXPECT_EQ(read.pages[1].samples, (std::vector<uint16_t>{65535, 0}));
            EXPECT_EQ(read.pages[2].kind, PixelKind::Cmyk);
            EXPECT_EQ(read.pages[2].samples, (std::vector<uint16_t>{0, 0x1010, 0x2020, 0x3030}));
        }
    }
}

// The signature and header of an 11585 x 11585 RGBA PNG at 16 bits (1 GiB of pixels), and the
// start of data that does not decode.
std::string HugePngHeader() {
    // The length is given because the chunk length begins with zero bytes: 8 bytes of signature, 4
    // of length and 4 of chunk name.
    std::string png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
    png.resize(16 + 13 + 4);  // the header's data and CRC
    bandjet::testing::SetPngHeader(png, 11585, 11585, 16, 6);  // colour type 6: RGBA
    // The chunk claims 16 bytes but 8 follow, and they do not start a zlib stream, so the header
    // reads well and decoding the first row fails.
    return png + std::string("\x00\x00\x00\x10IDAT", 8) + std::string(8, '\x55');
}

TEST(ImageSizes, HugeHeadersAreRefusedBeforeAnyPixelNamingTheLimit) {
    // 11585 x 11585 RGBA at 16 bits would take 1 GiB; the header alone says so.
    const std::string png = HugePngHeader();
    // 2000000 x 1 breaks the limit on a side alone, and 20000 x 20000 the limit on the area alone.
    // 11585 x 11585 is 134212225 pixels, just under the limit of 134217728, so the PNG is refused
    // here for the size of its file and can pass its header check from the pipe below.
    const struct {
        const char* name;
        std::string file;
        const char* error;
    } cases[] = {
        {"pnm_side", "P5 2000000 1 255\n",
         "image size 2000000 x 1 is over the limit of 1048576 pixels a side and 134217728 pixels in all"},
        {"pnm_area", "P6 20000 20000 255\n",
         "image size 20000 x 20000 is over the limit of 1048576 pixels a side and 134217728 pixels in all"},
        // Where the input's size is known, data it cannot hold is refused too.
        {"png_beyond_its_file", png, "image size 11585 x 11585 is more than the file can hold"},
        {"pnm_beyond_its_file", "P6 10000 10000 255\n\x01",
         "image data is cut short: 10000 x 10000 needs at least 300000000 bytes, the file has 1 after its header"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Pages read = ReadBytes(test.file);
        EXPECT_EQ(read.error, test.error);
        // ReadPages would have kept a page that failed at a row, so an empty list shows that the
        // refusal came before any row was asked for.
        EXPECT_TRUE(read.pages.empty());
    }
    // From a pipe, whose size is not known, the header within the limits is handed over first,
    // and nothing is decoded until a row is asked for.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // These few bytes fit in the pipe's buffer, so the write returns although nobody reads yet.
    // Closing the write end afterwards lets the reader meet the end of the data instead of waiting
    // for more.
    ASSERT_EQ(write(ends[1], png.data(), png.size()), static_cast<ssize_t>(png.size()));
    close(ends[1]);
    images::ImageSource source;
    // Opening the path under /proc/self/fd gives the source a descriptor of its own. The path
    // names ends[0] by number, so that end may be closed only after this call.
    ASSERT_EQ(images::OpenImageSource(source, "/proc/self/fd/" + std::to_string(ends[0])), "");
    close(ends[0]);
    bool more = false;
    ASSERT_EQ(images::NextPage(source, &more), "");
    EXPECT_TRUE(more);
    EXPECT_EQ(source.page.width, 11585);
    EXPECT_EQ(source.page.height, 11585);
    // RGBA is handed over as three channels with the alpha laid over white, so a row is the width
    // times 3 samples.
    std::vector<uint16_t> row(11585 * 3);
    EXPECT_NE(images::ReadRow(source, row.data()).find("not a readable PNG image"), std::string::npos);
}

// A raised stop gives up a read that would wait for input, and only such a read: bytes a pipe
// already holds are still read, so the job they are for meets the stop at its next row and
// names it there. A read that waited anyway ends when the writer goes, two seconds later.
TEST(ByteInput, AStopGivesUpOnlyAReadThatWouldWait) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string bytes = "P5 4 5 255\n01234567890123456789";
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The stream takes over ends[0], so the fclose at the end closes it and no separate close may
    // follow.
    std::FILE* file = fdopen(ends[0], "rb");
    ASSERT_NE(file, nullptr);
    std::mutex mutex;
    std::condition_variable checked;
    bool done = false;
    // Holds the write end open until the checks are done. While it is open and the pipe is empty,
    // a read would block; the limit of two seconds turns a hang into a failed check.
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        checked.wait_for(lock, std::chrono::seconds(2), [&] { return done; });
        close(ends[1]);
    });
    // Raised before the first read, so TakeBytes runs under the stop and still has to deliver
    // every byte.
    volatile std::sig_atomic_t stop = SIGTERM;
    images::ByteInput input;
    images::StartFileInput(input, file, &stop);
    std::vector<uint8_t> taken(bytes.size());
    // This empties the pipe exactly, which makes the PeekByte below the first read that would have
    // to wait.
    EXPECT_EQ(images::TakeBytes(input, taken.data(), taken.size()), bytes.size());
    EXPECT_EQ(std::string(taken.begin(), taken.end()), bytes);
    EXPECT_EQ(images::PeekByte(input), -1);
    // The code is what tells the two endings apart: a read that waited until the writer closed
    // would meet the plain end of input, not EINTR.
    EXPECT_EQ(input.error, EINTR);
    {
        // Set under the mutex that guards the writer's check of done. Otherwise the wake-up could
        // fall between that check and the wait, and the test would sit out the two seconds.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    checked.notify_one();
    // The thread uses locals of this test by reference, so it must end first. The checks since its
    // start are EXPECTs for the same reason: an ASSERT would return past this join, and destroying
    // a thread that is still joinable ends the program.
    writer.join();
    std::fclose(file);
}

// A JPEG in memory at full quality, every pixel the same colour; CMYK inverted with an Adobe
// marker or as it is without one.
std::string MakeJpeg(PixelKind kind, const std::vector<uint8_t>& pixel, bool adobe, int32_t width = 16,
                     int32_t height = 8) {
    testing::Picture8 picture{width, height, kind, {}};
    for (int32_t i = 0; i < width * height; ++i) picture.samples.insert(picture.samples.end(), pixel.begin(), pixel.end());
    const std::vector<uint8_t> bytes = testing::JpegBytes(picture, {}, {100, true, adobe, 0, false});
    return {bytes.begin(), bytes.end()};
}

TEST(JpegInput, GreyColourAndCmykWithAdobeInversion) {
    const struct {
        const char* name;
        PixelKind kind;
        std::vector<uint8_t> pixel;  // in the file; the writer inverts Adobe's CMYK
        bool adobe;
        std::vector<int> samples;  // expected, 16-bit
    } cases[] = {
        {"grey", PixelKind::Grey, {0x40}, false, {0x4040}},
        {"rgb", PixelKind::Rgb, {255, 0, 0}, false, {65535, 0, 0}},
        // Adobe's CMYK is inverted: 0 in the file is full ink.
        {"cmyk_adobe_inverted", PixelKind::Cmyk, {255, 0, 0, 127}, true, {65535, 0, 0, 127 * 257}},
        {"cmyk_plain", PixelKind::Cmyk, {255, 0, 0, 128}, false, {65535, 0, 0, 128 * 257}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Pages read = ReadBytes(MakeJpeg(test.kind, test.pixel, test.adobe));
        ASSERT_EQ(read.error, "");
        ASSERT_EQ(read.pages.size(), 1u);
        const Image& page = read.pages[0];
        EXPECT_EQ(page.kind, test.kind);
        ASSERT_EQ(page.width, 16);
        ASSERT_EQ(page.height, 8);
        const uint16_t* pixel = PixelAt(page, 9, 5);
        // JPEG is lossy even at full quality, so a sample may be off by three 8-bit steps, each
        // 257 at 16 bits.
        for (size_t c = 0; c < test.samples.size(); ++c) EXPECT_NEAR(pixel[c], test.samples[c], 3 * 257) << c;
    }
    std::string cut = MakeJpeg(PixelKind::Rgb, {1, 2, 3}, false);
    cut.resize(cut.size() / 2);
    EXPECT_NE(ReadBytes(cut).error.find("not a readable JPEG image"), std::string::npos);
    // Image data cut short and closed with an end marker: libjpeg would fill the rest with grey.
    const std::string black = MakeJpeg(PixelKind::Grey, {0}, false, 64, 64);
    // FF DA is the marker that starts a scan; the coded data follows its header.
    const size_t scan = black.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    // The two bytes after the marker give the length of the scan header, high byte first and
    // counting themselves, so this is the offset of the first coded byte.
    const size_t data = scan + 2 + (static_cast<uint8_t>(black[scan + 2]) << 8 | static_cast<uint8_t>(black[scan + 3]));
    // Sixteen coded bytes for 64 x 64 pixels and then the end marker. libjpeg itself only warns
    // about this and goes on, so the check shows that the reader makes an error of the warning.
    const Pages ended = ReadBytes(black.substr(0, data + 16) + "\xFF\xD9");
    EXPECT_NE(ended.error.find("not a readable JPEG image: Corrupt JPEG data"), std::string::npos) << ended.error;
}

// A TIFF file through libtiff: pages of 5 x 3 pixels whose sample s of pixel i is value(i, s).
struct TiffPage {
    // samples counts the alpha as well: RGB with alpha has 4, a palette index with alpha 2.
    uint16_t photometric, bits, samples, planar;
    bool tiled;
    uint16_t extra = 0;  // an alpha sample: EXTRASAMPLE_*
};

// WriteTiff and the checks both take their samples from here, so no copy of the pixels is kept. At
// 8 bits sample 2 of pixel 4 is 28 + 6 = 34, and at 1 bit pixel 3 is 21 % 2 = 1. With at most four
// samples a pixel, no two in a page are equal at 8 or 16 bits, so swapped pixels or planes show
// up.
uint32_t TiffValue(int pixel, int sample, int bits) {
    const uint32_t top = bits == 16 ? 65535 : (1u << bits) - 1;
    return static_cast<uint32_t>(pixel * 7 + sample * 3) % (top + 1);
}

// Returns void because ASSERT_NE needs that. Its failure leaves only this function, and the caller
// goes on.
void WriteTiff(const fs::path& path, const std::vector<TiffPage>& pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const uint32_t width = 5, height = 3;
    for (const TiffPage& page : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, page.planar);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (page.extra != 0) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &page.extra);
        std::vector<uint16_t> greys(size_t{1} << page.bits);  // a palette of greys: entry k is k at 16 bits
        // At 8 bits entry k is k * 257, the same value a plain grey sample k is read as, so one
        // formula in the checks serves both. The array is then given as red, green and blue alike.
        for (size_t k = 0; k < greys.size(); ++k) greys[k] = static_cast<uint16_t>(k * 65535 / (greys.size() - 1));
        if (page.photometric == PHOTOMETRIC_PALETTE) TIFFSetField(tiff, TIFFTAG_COLORMAP, greys.data(), greys.data(), greys.data());
        const int planes = page.planar == PLANARCONFIG_SEPARATE ? page.samples : 1;
        // Separate planes are written one after another with one sample a pixel; interleaved data
        // is a single plane whose rows hold all samples of each pixel.
        const int perChunk = planes == 1 ? page.samples : 1;
        auto pack = [&](std::vector<uint8_t>& out, uint32_t x0, uint32_t columns, uint32_t y, int plane, size_t rowBytes) {
            std::vector<uint8_t> row(rowBytes, 0);
            for (uint32_t c = 0; c < columns; ++c) {
                for (int s = 0; s < perChunk; ++s) {
                    const uint32_t v = TiffValue(static_cast<int>(y * width + x0 + c), plane + s, page.bits);
                    const size_t i = static_cast<size_t>(c) * perChunk + s;
                    if (page.bits == 16) {
                        // libtiff takes 16-bit samples in the machine's own byte order, so the
                        // word is copied as it is.
                        const uint16_t word = static_cast<uint16_t>(v);
                        std::memcpy(row.data() + 2 * i, &word, 2);
                    } else if (page.bits == 8) {
                        row[i] = static_cast<uint8_t>(v);
                    } else {
                        const size_t bit = i * page.bits;
                        // Samples below 8 bits fill a byte from its top bit: at 1 bit, pixel 3 is
                        // shifted by 8 - 1 - 3 = 4 and sets 0x10.
                        row[bit / 8] |= static_cast<uint8_t>(v << (8 - page.bits - bit % 8));
                    }
                }
            }
            out.insert(out.end(), row.begin(), row.end());
        };
        if (page.tiled) {
            // TIFF wants tile sides that are multiples of 16, so one tile covers the 5 x 3 page.
            // Its other rows and columns are zeros that the reader has to leave out.
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            // Asked for after the tile fields are set, since libtiff works the size out from them.
            const size_t rowBytes = static_cast<size_t>(TIFFTileRowSize(tiff));
            for (int plane = 0; plane < planes; ++plane) {
                std::vector<uint8_t> tile;
                for (uint32_t y = 0; y < 16; ++y) {
                    if (y < height) pack(tile, 0, width, y, plane, rowBytes);
                    else tile.resize(tile.size() + rowBytes, 0);
                }
                TIFFWriteTile(tiff, tile.data(), 0, 0, 0, static_cast<uint16_t>(plane));
            }
        } else {
            // Two rows a strip split the three rows unevenly, so the last strip holds a single
            // row.
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
            const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize(tiff));
            for (int plane = 0; plane < planes; ++plane) {
                for (uint32_t y = 0; y < height; ++y) {
                    std::vector<uint8_t> row;
                    pack(row, 0, width, y, plane, rowBytes);
                    TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(plane));
                }
            }
        }
        // Closes the page and starts an empty directory, so each page sets all its fields again
        // and no alpha or palette carries over.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

TEST(TiffInput, StripsTilesPlanesDepthsAndPagesAllReadAlike) {
    const std::vector<TiffPage> pages = {
        {PHOTOMETRIC_MINISBLACK, 8, 1, PLANARCONFIG_CONTIG, false},
        {PHOTOMETRIC_MINISWHITE, 1, 1, PLANARCONFIG_CONTIG, false},
        {PHOTOMETRIC_MINISBLACK, 16, 1, PLANARCONFIG_CONTIG, true},
        {PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_CONTIG, false},
        {PHOTOMETRIC_RGB, 16, 3, PLANARCONFIG_CONTIG, true},
        {PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_SEPARATE, false},
        {PHOTOMETRIC_RGB, 16, 3, PLANARCONFIG_SEPARATE, true},
        {PHOTOMETRIC_SEPARATED, 8, 4, PLANARCONFIG_CONTIG, false},
        {PHOTOMETRIC_SEPARATED, 16, 4, PLANARCONFIG_CONTIG, true},
        {PHOTOMETRIC_RGB, 8, 4, PLANARCONFIG_CONTIG, false, EXTRASAMPLE_UNASSALPHA},
        // The alpha after a palette index is a sample like any other, not an index.
        {PHOTOMETRIC_PALETTE, 8, 2, PLANARCONFIG_CONTIG, false, EXTRASAMPLE_UNASSALPHA},
        {PHOTOMETRIC_PALETTE, 8, 2, PLANARCONFIG_CONTIG, true, EXTRASAMPLE_UNASSALPHA},
        {PHOTOMETRIC_PALETTE, 8, 2, PLANARCONFIG_SEPARATE, false, EXTRASAMPLE_UNASSALPHA},
    };
    const fs::path path = TempPath("pages.tif");
    WriteTiff(path, pages);
    const Pages read = ReadFile(path.string());
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.pages.size(), pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const TiffPage& page = pages[p];
        const Image& image = read.pages[p];
        ASSERT_EQ(image.width, 5);
        ASSERT_EQ(image.height, 3);
        const PixelKind kind = page.photometric == PHOTOMETRIC_SEPARATED ? PixelKind::Cmyk
                               : page.photometric == PHOTOMETRIC_RGB ||
                                         page.photometric == PHOTOMETRIC_PALETTE ? PixelKind::Rgb
                                                                                 : PixelKind::Grey;
        ASSERT_EQ(image.kind, kind);
        const uint32_t top = page.bits == 16 ? 65535 : (1u << page.bits) - 1;
        for (int i = 0; i < 15; ++i) {
            const uint16_t* pixel = PixelAt(image, i % 5, i / 5);
            for (int s = 0; s < ChannelCount(kind); ++s) {
                const int colourSample = page.photometric == PHOTOMETRIC_PALETTE ? 0 : s;  // one grey index
                // Exact at the depths used: times 65535 at 1 bit, times 257 at 8 and unchanged at
                // 16.
                uint32_t v = TiffValue(i, colourSample, page.bits) * 65535u / top;
                if (page.photometric == PHOTOMETRIC_MINISWHITE) v = 65535 - v;
                if (page.extra != 0) {
                    // The alpha is the last sample of a pixel. The depth is a plain 8 because
                    // every page with an alpha in the list has 8 bits; one of another depth would
                    // need page.bits here and its own scale.
                    const uint32_t a = TiffValue(i, page.samples - 1, 8) * 257u;
                    // Mixed with white and rounded to nearest. The two weights add up to 65535, so
                    // the sum is at most 65535 * 65535 + 32767, which still fits in 32 bits. For
                    // pixel 0 of the RGBA page, v = 0 and a = 9 * 257 = 2313 give 63222.
                    v = (v * a + 65535u * (65535u - a) + 32767u) / 65535u;
                }
                EXPECT_EQ(pixel[s], v) << "pixel " << i << " sample " << s;
            }
        }
    }
    fs::remove(path);
}

TEST(TiffInput, StandardInputThatCannotSeekIsReadWholeAndOtherFormatsAreNamed) {
    const fs::path path = TempPath("two.tif");
    WriteTiff(path, {{PHOTOMETRIC_MINISBLACK, 8, 1, PLANARCONFIG_CONTIG, false},
                     {PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_CONTIG, true}});
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Pages read = ReadBytes(bytes);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.pages.size(), 2u);
    std::string broken = bytes;
    broken.resize(broken.size() / 2);
    // Only the presence of an error is checked, as the place where the cut falls depends on the
    // compressed sizes.
    EXPECT_NE(ReadBytes(broken).error, "");
    fs::remove(path);

    const Pages gif = ReadBytes("GIF89a....");
    EXPECT_EQ(gif.error,
              "not a PNG, JPEG, TIFF or PNM (PBM, PGM, PPM, PAM) image; convert it first, e.g. 'convert FILE page.png'");
}

TEST(ScaledRows, RowByRowScalingGivesTheWholePageScalersPixels) {
    Image page = MakeImage(7, 5, PixelKind::Rgb);
    // The 105 samples run up to 104 * 97 = 10088 without wrapping, so all differ and a wrongly
    // chosen pixel cannot pass.
    for (size_t i = 0; i < page.samples.size(); ++i) page.samples[i] = static_cast<uint16_t>(i * 97);
    std::string pnm = "P6 7 5 65535\n";
    for (uint16_t v : page.samples) {
        // With a maximum above 255 a binary PNM sample takes two bytes, high byte first; at 65535
        // the values come back unscaled.
        pnm += static_cast<char>(v >> 8);
        pnm += static_cast<char>(v & 0xFF);
    }
    // Width 0 stands for the page's own width, hence the 7 given to ScaleToWidth. 11 and 20
    // enlarge the page, so one source row has to serve several output rows.
    for (int32_t width : {0, 1, 3, 7, 11, 20}) {
        SCOPED_TRACE(width);
        images::ImageSource source;
        ASSERT_EQ(images::OpenImageBytes(source, reinterpret_cast<const uint8_t*>(pnm.data()), pnm.size()), "");
        bool more = false;
        ASSERT_EQ(images::NextPage(source, &more), "");
        // Made after NextPage, because it takes its sizes from source.page.
        images::RowScaler scaler = images::MakeRowScaler(source.page, width);
        const Image expected = images::testing::ScaleToWidth(page, width == 0 ? 7 : width);
        ASSERT_EQ(scaler.width, expected.width);
        ASSERT_EQ(scaler.height, expected.height);
        std::vector<uint16_t> rows;
        std::vector<uint16_t> row(static_cast<size_t>(scaler.width) * 3);
        for (int32_t y = 0; y < scaler.height; ++y) {
            // Each call moves the scaler and the source forward, so rows come strictly from top to
            // bottom and both objects are made anew for every width.
            ASSERT_EQ(images::NextScaledRow(scaler, source, row.data()), "");
            rows.insert(rows.end(), row.begin(), row.end());
        }
        EXPECT_EQ(rows, expected.samples);
    }
}

}  // namespace
}  // namespace bandjet::print
