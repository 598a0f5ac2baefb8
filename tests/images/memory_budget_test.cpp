// The readers' memory budget: a page whose decoding needs more than the budget (an interlaced PNG
// or a progressive JPEG held whole, a TIFF band of tall strips) is refused from its header with
// the need and the budget, and read when the budget allows it; a TIFF strip past the end of the
// file is named with where it was said to be.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "images/image_source.h"
#include "picture_files.h"
#include "scratch_folder.h"

namespace bandjet::print {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t{1} << 20;

void Append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// An Adam7-interlaced 16-bit RGB PNG of one grey, as fast to write as zlib's first level allows.
std::string InterlacedPng(uint32_t side) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, Append, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, side, side, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::vector<uint8_t> row(static_cast<size_t>(side) * 6, 0x80);
    for (int pass = png_set_interlace_handling(png); pass > 0; --pass) {
        for (uint32_t y = 0; y < side; ++y) png_write_row(png, const_cast<uint8_t*>(row.data()));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A colour JPEG without subsampling, progressive or baseline.
std::string ColourJpeg(int32_t side, bool progressive) {
    const testing::Picture8 picture{side, side, PixelKind::Rgb,
                                    std::vector<uint8_t>(static_cast<size_t>(side) * side * 3, 0x60)};
    const std::vector<uint8_t> bytes = testing::JpegBytes(picture, {}, {75, false, true, 0, progressive});
    return {bytes.begin(), bytes.end()};
}

// A 512 x 512 RGB TIFF in separate planes, one strip a plane of all its rows.
void PlanarTiff(const fs::path& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const uint32_t side = 512;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
    const std::vector<uint8_t> row(side, 0x40);
    for (uint16_t plane = 0; plane < 3; ++plane) {
        for (uint32_t y = 0; y < side; ++y) TIFFWriteScanline(tiff, const_cast<uint8_t*>(row.data()), y, plane);
    }
    TIFFClose(tiff);
}

// An 8 x 2 grey TIFF by hand: its directory first, then two strips of one row, the second said to
// lie at offset 100000 of a file of a few hundred bytes.
std::string StripPastTheEnd() {
    std::string t("II*\0\x08\0\0\0", 8);
    auto u16 = [&](uint16_t v) { t += static_cast<char>(v & 0xFF); t += static_cast<char>(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v & 0xFFFF)); u16(static_cast<uint16_t>(v >> 16)); };
    const uint32_t entries = 8, arrays = 8 + 2 + entries * 12 + 4, data = arrays + 16;
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) { u16(tag); u16(type); u32(count); u32(value); };
    u16(entries);
    entry(256, 3, 1, 8);            // width
    entry(257, 3, 1, 2);            // height
    entry(258, 3, 1, 8);            // bits per sample
    entry(259, 3, 1, 1);            // no compression
    entry(262, 3, 1, 1);            // black is zero
    entry(273, 4, 2, arrays);       // strip offsets
    entry(278, 3, 1, 1);            // rows per strip
    entry(279, 4, 2, arrays + 8);   // strip byte counts
    u32(0);
    u32(data);
    u32(100000);
    u32(8);
    u32(8);
    t += std::string(16, '\x7F');
    return t;
}

class ReaderBudget : public ::testing::Test {
protected:
    // The first page's header and first row under the budget: the error, or "" when read.
    static std::string FirstRow(images::ImageSource& source, uint64_t budget) {
        source.maxMemory = budget;
        bool more = false;
        std::string error = images::NextPage(source, &more);
        if (error.empty() && !more) error = "no page";
        if (!error.empty()) return error;
        std::vector<uint16_t> row(static_cast<size_t>(source.page.width) * ChannelCount(source.page.kind));
        return images::ReadRow(source, row.data());
    }
    static std::string FirstRowOf(const std::string& bytes, uint64_t budget) {
        images::ImageSource source;
        const std::string error =
            images::OpenImageBytes(source, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return error.empty() ? FirstRow(source, budget) : error;
    }
    static std::string FirstRowOfFile(const fs::path& path, uint64_t budget) {
        images::ImageSource source;
        const std::string error = images::OpenImageSource(source, path.string());
        return error.empty() ? FirstRow(source, budget) : error;
    }

    bandjet::testing::ScratchFolder scratch_{"bandjet-budget"};
    const fs::path dir_ = scratch_.Folder();
};

TEST_F(ReaderBudget, PagesDecodedWholeAreRefusedFromTheirHeaderWhenTheyNeedMore) {
    // 1500 x 1500 at 6 bytes a pixel with a row pointer each: 12.9 MiB; 1024 x 1024 colour
    // progressive: three components of 128 x 128 blocks of 128 bytes, 6 MiB.
    const std::string png = InterlacedPng(1500);
    const std::string progressive = ColourJpeg(1024, true);
    const std::string baseline = ColourJpeg(1024, false);
    const struct {
        const char* name;
        const std::string* bytes;
        uint64_t budget;
        const char* error;
    } cases[] = {
        {"interlaced PNG, 8 MiB", &png, 8 * kMiB,
         "decoding this interlaced 1500 x 1500 image needs 12.9 MiB, more than the memory budget of 8 MiB"},
        {"interlaced PNG, 16 MiB", &png, 16 * kMiB, ""},
        {"progressive JPEG, 4 MiB", &progressive, 4 * kMiB,
         "decoding this progressive 1024 x 1024 image needs 6 MiB, more than the memory budget of 4 MiB"},
        {"progressive JPEG, 8 MiB", &progressive, 8 * kMiB, ""},
        {"baseline JPEG, 4 MiB: decoded a row of blocks at a time", &baseline, 4 * kMiB, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstRowOf(*c.bytes, c.budget), c.error) << c.name;

    // Three planes of one 512-row strip each: the band at 16 bits a sample and a strip, 1.8 MiB.
    PlanarTiff(dir_ / "planes.tif");
    EXPECT_EQ(FirstRowOfFile(dir_ / "planes.tif", kMiB),
              (dir_ / "planes.tif").string() + ": decoding this TIFF page's strips of 512 rows needs 1.8 MiB, more than the memory budget of 1 MiB");
    EXPECT_EQ(FirstRowOfFile(dir_ / "planes.tif", 2 * kMiB), "");
}

// libtiff said only "Read error at scanline 4294967295; got 0 bytes, expected 8".
TEST_F(ReaderBudget, ATiffStripPastTheEndOfTheFileIsNamed) {
    const std::string tiff = StripPastTheEnd();
    std::ofstream(dir_ / "cut.tif", std::ios::binary) << tiff;
    const std::string expected = "not a readable TIFF image: strip 2 of 2 lies past the end of the file: 8 bytes at "
                                 "offset 100000, in a file of " + std::to_string(tiff.size()) + " bytes";
    EXPECT_EQ(FirstRowOfFile(dir_ / "cut.tif", 0), (dir_ / "cut.tif").string() + ": " + expected);
    EXPECT_EQ(FirstRowOf(tiff, 0), expected);  // read whole, as from a pipe
}

}  // namespace
}  // namespace bandjet::print
