// Pictures through 'bandjet print' at the size they ask for: the physical size their file states
// (PNG pHYs, JFIF density, TIFF resolution), shrunk to the paper's printable area when larger;
// one pixel per dot where --width asks for it or the file states no resolution and no paper is
// named; small pictures enlarged more than twice scaled smoothly.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "decode/stream_decoder.h"
#include "picture_files.h"

namespace bandjet::testing {
namespace {

// A mid-grey RGB PNG, stating pixelsPerInch when that is not 0.
void WritePng(const fs::path& path, int width, int height, int pixelsPerInch) {
    const print::testing::Picture8 grey{width, height, print::PixelKind::Rgb,
                                        std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 128)};
    print::testing::WritePng(path.string(), grey, {}, pixelsPerInch);
}

// A grey JPEG with a JFIF density of dotsPerInch.
void WriteJpeg(const fs::path& path, int width, int height, int dotsPerInch) {
    const print::testing::Picture8 grey{width, height, print::PixelKind::Grey,
                                        std::vector<uint8_t>(static_cast<size_t>(width) * height, 100)};
    print::testing::WriteJpeg(path.string(), grey, {}, {75, true, true, dotsPerInch});
}

// A grey TIFF whose resolution is given per centimetre, across and down.
void WriteTiff(const fs::path& path, int width, int height, float xPerCm, float yPerCm) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, xPerCm);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, yPerCm);
    std::vector<uint8_t> row(static_cast<size_t>(width), 60);
    for (int y = 0; y < height; ++y) TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    TIFFClose(tiff);
}

void WritePpm(const fs::path& path, int width, int height) {
    std::ofstream(path, std::ios::binary) << "P6 " << width << " " << height << " 255\n"
                                          << std::string(static_cast<size_t>(width) * height * 3, '\x50');
}

class PictureSize : public CommandLine {};

TEST_F(PictureSize, PicturesPrintAtTheSizeTheirFileStates) {
    WritePng(dir_ / "150ppi.png", 300, 200, 150);
    WritePng(dir_ / "plain.png", 300, 200, 0);
    WriteJpeg(dir_ / "72dpi.jpg", 600, 400, 72);
    WriteTiff(dir_ / "aniso.tif", 300, 150, 118.11f, 59.055f);  // 300 x 150 ppi
    WritePpm(dir_ / "long.ppm", 4000, 100);
    const struct {
        const char* args;
        int32_t width, height;  // of the printed page, in dots
        const char* why;        // -v's line for the page
    } cases[] = {
        // 2 x 1.33 inches at 600 dpi, with or without a paper it fits on.
        {"150ppi.png", 1200, 800, "150ppi.png page 1: 50.8 x 33.9 mm (1200 x 800) at 600 dpi, at the 150 ppi the "
                                  "file states, enlarged smoothly\n"},
        {"150ppi.png --paper letter --dpi 300", 600, 400, "at 300 dpi, at the 150 ppi the file states\n"},
        // 8.3 x 5.6 inches at 72 dpi: shrunk to A6's printable area, 98.2 mm wide.
        {"72dpi.jpg --paper a6", 2320, 1546,
         "(2320 x 1546) at 600 dpi, at the 72 ppi the file states, shrunk to the printable area of the a6 paper "
         "(98.2 x 138.0 mm), enlarged smoothly\n"},
        {"aniso.tif", 600, 600, "at the 300 x 150 ppi the file states, enlarged smoothly\n"},
        // No resolution: one pixel per dot, inside the paper when one is named.
        {"plain.png", 300, 200, "plain.png page 1: 12.7 x 8.5 mm (300 x 200) at 600 dpi, one pixel per dot (the file "
                                "states no resolution)\n"},
        {"long.ppm --paper a6", 2320, 58, ", one pixel per dot (the file states no resolution), shrunk to the "
                                          "printable area of the a6 paper (98.2 x 138.0 mm)\n"},
        // --width keeps one pixel per dot, whatever the file states.
        {"150ppi.png --width 500", 500, 333, "(500 x 333) at 600 dpi, scaled to --width 500\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = Bandjet(std::string("print --mode 20 -v -o out.prn ") + c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(", " + std::to_string(c.height) + " lines ("), std::string::npos) << run.err;
        const std::string stream = ReadFile(dir_ / "out.prn");
        decode::DecodeOptions options;
        options.colorMode = 2;
        options.bitsPerPixel = 1;
        const decode::DecodeResult decoded =
            decode::DecodeStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), options);
        ASSERT_FALSE(decoded.error);
        ASSERT_EQ(decoded.pages.size(), 1u);
        // Every picture is an even grey, so its ink reaches its last band and byte of a line.
        EXPECT_EQ(decoded.pages[0].height, (c.height + 15) / 16 * 16);
        EXPECT_EQ(decoded.pages[0].widthPixels, (c.width + 7) / 8 * 8);
    }
}

// A picture of two pixels, black and white, enlarged to a page 387 dots wide: bilinearly, a ramp
// runs across the middle half, so the column at three eighths is about three quarters inked
// (nearest neighbour would give it full ink, a hard edge at the middle).
TEST_F(PictureSize, SmallPicturesEnlargeSmoothly) {
    std::ofstream(dir_ / "edge.pgm", std::ios::binary) << "P2 2 2 255 0 255 0 255\n";
    const Outcome run = Bandjet("print edge.pgm --fit --paper a6 --dpi 100 --mode 20 -v -o out.prn");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("fitted to the printable area of the a6 paper (98.2 x 138.0 mm), enlarged smoothly\n"),
              std::string::npos)
        << run.err;
    const std::string stream = ReadFile(dir_ / "out.prn");
    decode::DecodeOptions options;
    options.colorMode = 2;
    options.bitsPerPixel = 1;
    options.width = 387;
    const decode::DecodeResult decoded =
        decode::DecodeStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), options);
    ASSERT_FALSE(decoded.error);
    ASSERT_EQ(decoded.pages.size(), 1u);
    const decode::DecodedPlane& k = decoded.pages[0].planes[0];
    auto coverage = [&k](int from, int to) {
        int inked = 0, all = 0;
        for (size_t y = 0; y < 387 && y < k.lines.size(); ++y) {
            for (int x = from; x < to; ++x, ++all) inked += (k.lines[y][static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
        }
        return static_cast<double>(inked) / all;
    };
    EXPECT_GT(coverage(0, 90), 0.95);     // the black quarter
    EXPECT_NEAR(coverage(140, 150), 0.75, 0.1);
    EXPECT_NEAR(coverage(189, 198), 0.5, 0.1);
    EXPECT_NEAR(coverage(237, 247), 0.25, 0.1);
    EXPECT_LT(coverage(300, 387), 0.03);  // the white quarter
}

}  // namespace
}  // namespace bandjet::testing
