// bandjet print and inspect a page at a time, as a user runs them: every image of a PNM stream
// is a page, trailing bytes are an error, previews draw each page on its sheet, and large
// jobs run under an address-space limit of 1 GiB: they complete or are refused with a message,
// never killed.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "decode/stream_decoder.h"
#include "images/image_file.h"
#include "png_header.h"

namespace {

namespace fs = std::filesystem;

using bandjet::testing::ReadFile;

struct Outcome {
    bool exited = false;  // false: ended by a signal (killed)
    int status = -1;
    std::string err;
    long peakKib = 0;  // the child's peak resident memory, as getrusage gives it
};

// Writes an RGB PNG row by row (white, with a dark row every rowGap rows), fast to make and small.
void WritePng(const fs::path& path, int width, int height, int rowGap) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> white(static_cast<size_t>(width) * 3, 0xFF), dark(static_cast<size_t>(width) * 3, 0x30);
    for (int y = 0; y < height; ++y) png_write_row(png, (y % rowGap == 0 ? dark : white).data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

class PageStreaming : public ::testing::Test {
protected:
    // Runs bandjet in the test's folder, its address space limited to limitBytes when not 0, and
    // says how long it took.
    Outcome Bandjet(const std::string& args, uint64_t limitBytes = 0, const std::string& stdinFile = "/dev/null") {
        const std::string command =
            "cd '" + dir_.string() + "' && exec '" BANDJET_CLI "' " + args + " <" + stdinFile + " 2>stderr.txt";
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            if (limitBytes != 0) {
                const rlimit limit{limitBytes, limitBytes};
                setrlimit(RLIMIT_AS, &limit);
            }
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int raw = 0;
        rusage usage{};
        wait4(child, &raw, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("bandjet %s: %.2f s, peak %ld KiB\n", args.c_str(), seconds, usage.ru_maxrss);
        Outcome run;
        run.exited = WIFEXITED(raw);
        run.status = run.exited ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        run.err = ReadFile(dir_ / "stderr.txt");
        run.peakKib = usage.ru_maxrss;
        fs::remove(dir_ / "stderr.txt");
        return run;
    }

    size_t StreamPages(const std::string& name, int colorMode, int bits) {
        const std::string stream = ReadFile(dir_ / name);
        bandjet::decode::DecodeOptions options;
        options.colorMode = colorMode;
        options.bitsPerPixel = bits;
        options.reconstruct = false;
        const auto decoded =
            bandjet::decode::DecodeStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), options);
        EXPECT_FALSE(decoded.error) << bandjet::decode::FormatError(*decoded.error);
        return decoded.pages.size();
    }

    bandjet::testing::ScratchFolder scratch_{"bandjet-pages"};
    const fs::path dir_ = scratch_.Folder();
};

constexpr uint64_t kLimit = uint64_t{1} << 30;

TEST_F(PageStreaming, EveryImageOfAPnmStreamIsPrintedAndTrailingBytesFailTheJob) {
    std::ofstream(dir_ / "three.pgm", std::ios::binary) << "P2 4 2 255 0 64 128 255 255 255 0 0\n"
                                                        << "P5 3 1 255\n" << std::string("\x00\x80\xff", 3)
                                                        << "P1 2 2 1 0 0 1\n";
    const Outcome run = Bandjet("print --mode 20 - -o out.prn", 0, (dir_ / "three.pgm").string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StreamPages("out.prn", 2, 1), 3u);

    // A page-mode job takes its width from its first page when nothing was read ahead; a wider
    // page after it cannot join the job.
    const Outcome strip = Bandjet("print --mode 20 --page-mode - -o strip.prn", 0, (dir_ / "three.pgm").string());
    EXPECT_EQ(strip.status, 0) << strip.err;
    std::ofstream(dir_ / "widening.pgm", std::ios::binary) << "P5 2 1 255\n" << std::string(2, '\0')
                                                           << "P5 3 1 255\n" << std::string(3, '\0');
    const Outcome wider = Bandjet("print --mode 20 --page-mode - -o strip.prn", 0, (dir_ / "widening.pgm").string());
    EXPECT_EQ(wider.status, 1);
    EXPECT_EQ(wider.err, "bandjet print: standard input: page 2 is 3 pixels wide, wider than the 2 of the page-mode "
                         "job's first pages (give --width)\n");
    const Outcome fitted =
        Bandjet("print --mode 20 --page-mode --width 8 - -o strip.prn", 0, (dir_ / "widening.pgm").string());
    EXPECT_EQ(fitted.status, 0) << fitted.err;

    std::ofstream(dir_ / "three.pgm", std::ios::app) << "garbage";
    const Outcome bad = Bandjet("print --mode 20 three.pgm -o bad.prn");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "bandjet print: three.pgm: bytes after image 3 (from offset 65) are not another PNM image\n");
    EXPECT_FALSE(fs::exists(dir_ / "bad.prn"));
}

// Scaled to 6144 pixels, a 1 x 699051 page is 4294969344 rows high: refused at that height
// whichever input and page it is, never cut to 32 bits and printed.
TEST_F(PageStreaming, AScaledHeightBeyondThePageLimitIsRefusedOnEveryPage) {
    const std::string tall = "P5 1 699051 255\n" + std::string(699051, '\x80');
    std::ofstream(dir_ / "tall.pgm", std::ios::binary) << tall;
    std::ofstream(dir_ / "two.pgm", std::ios::binary) << "P5 1 1 255\n\x80" << tall;
    const std::string limit = " is 6144 x 4294969344 pixels, more than the 134217728 a page may have\n";
    const struct {
        const char* args;
        const char* stdinFile;
        std::string err;
    } cases[] = {
        {"print --width 6144 tall.pgm -o out.prn", "/dev/null", "bandjet print: tall.pgm: page 1" + limit},
        {"print --width 6144 - -o out.prn", "tall.pgm", "bandjet print: standard input: page 1" + limit},
        {"print --width 6144 two.pgm -o out.prn", "/dev/null", "bandjet print: two.pgm: page 2" + limit},
        {"print --width 6144 - -o out.prn", "two.pgm", "bandjet print: standard input: page 2" + limit},
    };
    for (const auto& c : cases) {
        const Outcome run = Bandjet(c.args, 0, (dir_ / c.stdinFile).string());
        EXPECT_EQ(run.status, 1) << c.args << " < " << c.stdinFile;
        EXPECT_EQ(run.err, c.err) << c.args << " < " << c.stdinFile;
        EXPECT_FALSE(fs::exists(dir_ / "out.prn")) << c.args << " < " << c.stdinFile;
    }
}

// An interlaced PNG is decoded whole; when that is more than the memory the command may have, it
// says so and leaves no temporary file beside the output.
TEST_F(PageStreaming, RunningOutOfMemoryLeavesNoTemporaryFile) {
    std::FILE* file = std::fopen((dir_ / "grey.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    const int side = 8192;
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::vector<uint8_t> row(side, 0x80);
    for (int pass = png_set_interlace_handling(png); pass > 0; --pass) {
        for (int y = 0; y < side; ++y) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);

    const Outcome run = Bandjet("print grey.png --width 4096 -o out.prn", uint64_t{60000} * 1024);
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.status;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bandjet: out of memory\n");
    // Within the command's memory budget it is refused from its header instead.
    const Outcome refused = Bandjet("print grey.png --width 4096 -o out.prn --max-memory 32M", uint64_t{60000} * 1024);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "bandjet print: grey.png: decoding this interlaced 8192 x 8192 image needs 64.1 MiB, more than "
                           "the memory budget of 32 MiB\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"grey.png"});
}

// Reads a PNG as RGB; empty when it cannot be read.
std::vector<uint8_t> ReadRgb(const fs::path& path, uint32_t* width, uint32_t* height) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = png.width;
    *height = png.height;
    return pixels;
}

// Each page on its sheet: at 254 dpi a millimetre is 10 pixels, so a 20 x 30 mm paper is a sheet
// of 200 x 300 pixels, its printable area 34 pixels in from the sides and 50 from the top and
// bottom, outlined 3 pixels thick.
TEST_F(PageStreaming, PreviewsDrawEachPageOnItsSheet) {
    // 20 and 7 rows: neither a whole number of 16-line bands, so a page-mode strip holds blank
    // lines after each page that its sheet must not show.
    std::ofstream(dir_ / "two.pgm", std::ios::binary) << "P5 10 20 255\n" << std::string(200, '\x00')
                                                      << "P5 6 7 255\n" << std::string(42, '\x00');
    for (const char* mode : {"", " --page-mode"}) {
        const Outcome run = Bandjet(std::string("print two.pgm --mode 20 --paper 20x30mm --dpi 254 -o out.prn "
                                                "--preview out.png") + mode);
        ASSERT_EQ(run.status, 0) << mode << run.err;
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> rgb = ReadRgb(dir_ / "out.png", &width, &height);
        ASSERT_FALSE(rgb.empty()) << mode;
        EXPECT_EQ(width, 200u) << mode;
        EXPECT_EQ(height, 300u + 16 + 300) << mode;  // two sheets and the gap between them
        const auto at = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        };
        constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kGap = 0xC0C0C0, kOutline = 0x4A90E2;
        const struct {
            uint32_t x, y, colour;
            const char* what;
        } pixels[] = {
            {0, 0, kBlack, "the first page at the sheet's corner"},
            {9, 19, kBlack, "the first page's last pixel"},
            {10, 19, kWhite, "paper right of the page"},
            {0, 20, kWhite, "paper below the page"},
            {34, 150, kOutline, "the printable area's left side"},
            {36, 150, kOutline, "the left side, 3 pixels thick"},
            {37, 150, kWhite, "inside the printable area"},
            {165, 150, kOutline, "the right side"},
            {100, 50, kOutline, "the top edge"},
            {100, 249, kOutline, "the bottom edge"},
            {100, 250, kWhite, "below the printable area"},
            {100, 300, kGap, "the gap between sheets"},
            {100, 315, kGap, "the gap's last row"},
            {34, 316 + 150, kOutline, "the second sheet's outline"},
            {5, 316 + 6, kBlack, "the second page's last pixel"},
            {6, 316 + 3, kWhite, "paper right of the second page"},
            {0, 316 + 7, kWhite, "paper below the second page"},
            {34, 316 + 250, kWhite, "below the second sheet's printable area"},
        };
        for (const auto& p : pixels) EXPECT_EQ(at(p.x, p.y), p.colour) << mode << ": " << p.what;

        // A stream written straight to a device is read back from a copy kept aside.
        const Outcome direct = Bandjet(std::string("print two.pgm --mode 20 --paper 20x30mm --dpi 254 -o /dev/null "
                                                   "--preview direct.png") + mode);
        ASSERT_EQ(direct.status, 0) << mode << direct.err;
        EXPECT_TRUE(ReadRgb(dir_ / "direct.png", &width, &height) == rgb) << mode;
    }
}

TEST_F(PageStreaming, FiveA4PagesPrintInBoundedMemory) {
    WritePng(dir_ / "a4.png", 4960, 7016, 97);
    const Outcome run = Bandjet("print a4.png a4.png a4.png a4.png a4.png -o out.prn", kLimit);
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.status;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StreamPages("out.prn", 1, 4), 5u);
}

TEST_F(PageStreaming, AHugePngIsRefusedFromItsHeader) {
    // An 11585 x 11585 RGBA PNG at 16 bits: 1 GiB of pixels, in a file of a few hundred bytes,
    // refused before anything is decoded, scaled or not.
    WritePng(dir_ / "seed.png", 1, 1, 1);
    std::string png = ReadFile(dir_ / "seed.png");
    bandjet::testing::SetPngHeader(png, 11585, 11585, 16, PNG_COLOR_TYPE_RGB_ALPHA);
    std::ofstream(dir_ / "huge.png", std::ios::binary) << png;

    for (const char* args : {"print huge.png -o out.prn", "print huge.png --width 1000 -o out.prn"}) {
        const Outcome run = Bandjet(args, kLimit);
        ASSERT_TRUE(run.exited) << args;
        EXPECT_EQ(run.status, 1) << args;
        EXPECT_EQ(run.err, "bandjet print: huge.png: image size 11585 x 11585 is more than the file can hold\n") << args;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.prn"));
}

TEST_F(PageStreaming, InspectRendersManyLargePagesOneAtATime) {
    // A page 8 pixels wide and 100000 lines long with ink in its last line only: a stream of a few
    // bytes whose four planes rebuild to over 20 MB, line by line. 60 of them took 1.3 GB when
    // every page was rebuilt before the first was rendered.
    {
        std::ofstream page(dir_ / "page.pbm", std::ios::binary);
        page << "P4 8 100000\n" << std::string(99999, '\0') << '\xff';
    }
    ASSERT_EQ(Bandjet("print page.pbm --mode 0 -o one.prn").status, 0);
    const std::string one = ReadFile(dir_ / "one.prn");
    {
        std::ofstream many(dir_ / "many.prn", std::ios::binary);
        for (int i = 0; i < 60; ++i) many << one;
    }
    const Outcome run = Bandjet("inspect many.prn --mode 0 --png 'page-%d.png'", kLimit);
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.status;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir_ / "page-60.png"));
    EXPECT_EQ(ReadFile(dir_ / "page-60.png"), ReadFile(dir_ / "page-1.png"));
}

// A tall page costs rows, not a picture: inspect's renders and the preview decode and draw it a
// band at a time. A stream of a few hundred bytes standing for a page 4416 pixels wide and 8000
// lines tall (ink in its last band only) took 180 MB to render and 230 MB for the report; a
// 20-byte picture scaled to a page of 2000 x 10000 pixels took 120 MB for its preview.
TEST_F(PageStreaming, TallPagesAreRenderedInBoundedMemory) {
    std::string stream("\x1B(I\x01\0\x01\x1B(J\x01\0\x10\x1B(e\x02\0\x01\xF3\x1B(L\x04\0CMYk", 28);
    std::string records;
    for (int line = 0; line < 15; ++line) records += std::string("\0\x80", 2);
    records += std::string(1, '\0');
    for (int run = 0; run < 17; ++run) records += "\x81\xFF";
    records += "\xE1\xFF\x80";
    stream += std::string("\x1B(F", 3) + static_cast<char>(records.size()) + '\0' + records;
    for (int plane = 0; plane < 3; ++plane) stream += std::string("\x1B(F\0\0", 5);
    std::ofstream(dir_ / "tall.prn", std::ios::binary) << stream;
    std::ofstream(dir_ / "tall.pgm", std::ios::binary) << "P5 2 10 255\n" << std::string(18, '\xFF') << "\x20\x20";

    constexpr long kBoundKib = 64 * 1024;
    for (const char* args : {"inspect -q tall.prn --png tall.png", "inspect -q tall.prn --png tall.png --planes",
                             "inspect -q tall.prn --html tall.html", "inspect -q tall.prn --png sheet.png --paper a4 --dpi 300",
                             "print tall.pgm --width 2000 --dpi 300 -o out.prn --preview out.png"}) {
        const Outcome run = Bandjet(args, kLimit);
        ASSERT_TRUE(run.exited) << args;
        EXPECT_EQ(run.status, 0) << args << ": " << run.err;
        EXPECT_LT(run.peakKib, kBoundKib) << args;
    }
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(ReadRgb(dir_ / "tall.png", &width, &height).empty());
    EXPECT_EQ(width, 4416u);
    EXPECT_EQ(height, 8000u);
    // On an A4 sheet at 300 dpi, 2480 x 3508 pixels, a page taller than the paper makes the sheet
    // as tall as itself; the paper's width holds as much of the page as it can.
    EXPECT_FALSE(ReadRgb(dir_ / "sheet.png", &width, &height).empty());
    EXPECT_EQ(width, 4416u);
    EXPECT_EQ(height, 8000u);
    EXPECT_FALSE(ReadRgb(dir_ / "out.png", &width, &height).empty());
    EXPECT_EQ(width, 2480u);
    EXPECT_EQ(height, 10000u);
}

// inspect holds the stream whole and what it learns of each command and page: a stream larger
// than the memory budget is refused before it is read, named or on standard input, and one whose
// commands and pages take more to check is refused at the command that passes the budget; both
// with exit status 2, as the stream is not at fault.
TEST_F(PageStreaming, InspectKeepsToItsMemoryBudget) {
    std::ofstream(dir_ / "big.prn", std::ios::binary) << std::string(17 << 20, '\0');
    std::string pages;
    for (int i = 0; i < 40000; ++i) pages += std::string("\x1B(I\x01\0\x01\x1B(J\x01\0\x10\x0C", 13);
    std::ofstream(dir_ / "pages.prn", std::ios::binary) << pages;
    const Outcome file = Bandjet("inspect -q big.prn --max-memory 16M");
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err, "bandjet inspect: big.prn: the stream is read whole, and it is larger than the memory budget of "
                        "16 MiB\n");
    const Outcome input = Bandjet("inspect -q - --max-memory 16M", 0, (dir_ / "big.prn").string());
    EXPECT_EQ(input.status, 2);
    EXPECT_EQ(input.err, "bandjet inspect: standard input: the stream is read whole, and it is larger than the memory "
                        "budget of 16 MiB\n");
    const Outcome checked = Bandjet("inspect -q pages.prn --max-memory 16M");
    EXPECT_EQ(checked.status, 2);
    EXPECT_NE(checked.err.find(": checking the stream takes more than the memory budget of 16 MiB by this command ("),
              std::string::npos)
        << checked.err;
    EXPECT_LT(checked.peakKib, 32 * 1024);
    EXPECT_EQ(Bandjet("inspect -q pages.prn").status, 0);
}

}  // namespace
