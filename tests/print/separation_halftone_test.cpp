// Colour separation by colour mode, halftoning to a plane's levels, packing and ink windows.
#include <gtest/gtest.h>

#include <numeric>

#include "print/halftone.h"
#include "print/raster_packing.h"
#include "print/separation.h"

namespace bandjet::print {
namespace {

// Checks the way from a pixel to printed bytes in stages: splitting a pixel into ink planes,
// halftoning an ink row to a few levels, and packing those levels into bytes. Separation runs on
// images of one pixel, so a table case pairs one pixel with one ink value per plane. Halftoning
// goes through a packed row that is unpacked again, with one Halftoner taking the rows of an area
// in order from y = 0. Packing and ink windows are checked directly on short arrays.
std::vector<uint16_t> InksOf(int colorMode, PixelKind kind, std::vector<uint16_t> pixel) {
    Image image = MakeImage(1, 1, kind);
    image.samples = std::move(pixel);
    InkRow row = MakeInkRow(colorMode, 1);
    SeparateRow(image, 0, colorMode, row);
    std::vector<uint16_t> inks;
    for (int p = 0; p < row.planes; ++p) inks.push_back(row.ink[p][0]);
    return inks;
}

TEST(Separation, BlackGoesWhereTheColourModeWantsIt) {
    // Expected values can be worked out by hand. Brown in mode 5 has C, M, Y of 16383, 32767,
    // 49151; black takes the least, 16383, and M becomes (32767 - 16383) * 65535 / (65535 - 16383)
    // = 21845. The near grey in mode 4 gets 65535 minus its weighted luminance: 1000 more green
    // adds about 587, so 65535 - 16971 = 48564.
    const struct {
        const char* name;
        int colorMode;
        PixelKind kind;
        std::vector<uint16_t> pixel, inks;
    } cases[] = {
        // Full grey-component replacement: a grey is black ink alone.
        {"cm1 grey on k", 1, PixelKind::Rgb, {16384, 16384, 16384}, {0, 0, 0, 49151}},
        {"cm3 grey on K", 3, PixelKind::Rgb, {16384, 16384, 16384}, {0, 0, 0, 49151}},
        // What black leaves of C, M and Y is scaled by 1 / (1 - black): dark colours keep their
        // saturation, and the inks multiplied give back the pixel.
        {"cm1 dark red", 1, PixelKind::Rgb, {32768, 0, 0}, {0, 65535, 65535, 32767}},
        {"cm3 dark blue", 3, PixelKind::Rgb, {0, 0, 32896}, {65535, 65535, 0, 32639}},
        {"cm5 brown", 5, PixelKind::Rgb, {49152, 32768, 16384}, {0, 21845, 43690, 16383}},
        {"cm1 black", 1, PixelKind::Rgb, {0, 0, 0}, {0, 0, 0, 65535}},
        {"cm2 darkness", 2, PixelKind::Rgb, {65535, 65535, 0}, {7471}},
        {"cm2 grey input", 2, PixelKind::Grey, {0}, {65535}},
        // Colour mode 4: greys on K alone, the black of colours on k.
        {"cm4 grey on K", 4, PixelKind::Rgb, {16384, 16384, 16384}, {0, 0, 0, 49151, 0}},
        {"cm4 near grey on K", 4, PixelKind::Rgb, {16384, 16384 + 1000, 16384}, {0, 0, 0, 48564, 0}},
        {"cm4 dark red on k", 4, PixelKind::Rgb, {32768, 0, 0}, {0, 65535, 65535, 0, 32767}},
        {"cm4 cmyk black alone on K", 4, PixelKind::Cmyk, {0, 0, 0, 40000}, {0, 0, 0, 40000, 0}},
        {"cm4 cmyk black under colour on k", 4, PixelKind::Cmyk, {1, 0, 0, 40000}, {1, 0, 0, 0, 40000}},
        {"cm5 cmyk as given", 5, PixelKind::Cmyk, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"white is no ink", 4, PixelKind::Rgb, {65535, 65535, 65535}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Comparing whole vectors also checks the number of planes, since InksOf adds one value
        // per plane.
        EXPECT_EQ(InksOf(c.colorMode, c.kind, c.pixel), c.inks) << c.name;
    }
}

// Row y halftoned and packed at four bits, read back as one level per pixel.
void HalftoneLevels(Halftoner& h, const uint16_t* ink, int32_t width, int32_t y, uint8_t* levels) {
    std::vector<uint8_t> packed(static_cast<size_t>(PackedBytes(width, 4)), 0);
    InkWindow window;
    HalftonePackedRow(h, ink, width, y, 4, packed.data(), &window);
    for (int32_t x = 0; x < width; ++x) {
        // An even x sits in the high four bits, so x = 3 is the low half of byte 1. A row reported
        // as not inked counts as level 0 throughout, without a look at its bytes.
        levels[x] = window.inked ? static_cast<uint8_t>((packed[static_cast<size_t>(x / 2)] >> (x % 2 == 0 ? 4 : 0)) & 15) : 0;
    }
}

// Halftones a flat area and returns its mean level.
double MeanLevel(Dither method, int levels, uint16_t ink, int32_t width = 64, int32_t height = 64,
                 std::vector<uint8_t>* all = nullptr) {
    // One halftoner serves the whole area, because error diffusion carries its error from row to
    // row.
    Halftoner h = MakeHalftoner(method, levels, width);
    std::vector<uint16_t> row(static_cast<size_t>(width), ink);
    std::vector<uint8_t> out(static_cast<size_t>(width));
    double sum = 0;
    for (int32_t y = 0; y < height; ++y) {
        HalftoneLevels(h, row.data(), width, y, out.data());
        for (uint8_t v : out) EXPECT_LT(v, levels);
        sum += std::accumulate(out.begin(), out.end(), 0.0);
        if (all != nullptr) all->insert(all->end(), out.begin(), out.end());
    }
    return sum / (static_cast<double>(width) * height);
}

TEST(Halftone, KeepsTheMeanInkOfEveryLevelCount) {
    for (Dither method : {Dither::Diffusion, Dither::Ordered}) {
        for (int levels : {2, 3, 4, 5, 6, 8}) {
            for (uint16_t ink : {uint16_t{3000}, uint16_t{21845}, uint16_t{40000}, uint16_t{65000}}) {
                const double expected = ink / 65535.0 * (levels - 1);
                // Ink 21845 at 4 levels should average 21845 / 65535 * 3 = 1.0, give or take 0.06.
                EXPECT_NEAR(MeanLevel(method, levels, ink), expected, 0.02 * (levels - 1))
                    << "levels " << levels << ", ink " << ink << ", ordered " << (method == Dither::Ordered);
            }
        }
    }
}

TEST(Halftone, PaperWhiteAndFullInkAreExact) {
    for (Dither method : {Dither::Diffusion, Dither::Ordered}) {
        EXPECT_EQ(MeanLevel(method, 6, 0), 0.0);
        // A mean of exactly 5 needs the top level in every pixel, since MeanLevel also checks that
        // no level exceeds 5.
        EXPECT_EQ(MeanLevel(method, 6, 65535), 5.0);
    }
}

TEST(Halftone, ErrorDiffusionLeavesNoDotsInTheWhiteBesideInk) {
    // Left half at 60 % ink, right half white: no dot may land in the white.
    const int32_t width = 32;
    Halftoner h = MakeHalftoner(Dither::Diffusion, 2, width);
    std::vector<uint16_t> row(width, 0);
    std::fill(row.begin(), row.begin() + width / 2, 39321);
    std::vector<uint8_t> out(width);
    for (int32_t y = 0; y < 32; ++y) {
        HalftoneLevels(h, row.data(), width, y, out.data());
        for (int32_t x = width / 2; x < width; ++x) ASSERT_EQ(out[static_cast<size_t>(x)], 0) << x << "," << y;
    }
}

TEST(Packing, PacksMostSignificantBitsFirstAtEveryDepth) {
    const uint8_t levels[] = {1, 0, 3, 2, 1};
    uint8_t packed[3] = {};
    PackLevels(levels, 5, 4, packed);
    EXPECT_EQ(packed[0], 0x10);
    EXPECT_EQ(packed[1], 0x32);
    EXPECT_EQ(packed[2], 0x10);
    // Two bits each: 01 00 11 10 gives 0x4E, and the last 01 is padded to 0x40. The buffer still
    // holds the bytes of the call before, so this also shows that padding bits are cleared.
    PackLevels(levels, 5, 2, packed);
    EXPECT_EQ(packed[0], 0x4E);
    EXPECT_EQ(packed[1], 0x40);
    const uint8_t bits[] = {1, 0, 1, 1, 0, 0, 0, 0, 1};
    PackLevels(bits, 9, 1, packed);
    EXPECT_EQ(packed[0], 0xB0);
    EXPECT_EQ(packed[1], 0x80);
}

TEST(Packing, InkWindowIsTheSpanFromFirstToLastInkedPixel) {
    const uint8_t line[] = {0, 0, 2, 0, 1, 0, 0};
    int32_t left = -1, right = -1;
    // Both results are margins: two blank pixels before the first ink, and two after the last ink
    // at index 4 of 7.
    EXPECT_TRUE(FindInkWindow(line, 7, &left, &right));
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 2);
    const uint8_t blank[] = {0, 0, 0};
    EXPECT_FALSE(FindInkWindow(blank, 3, &left, &right));
    // A blank line counts its whole width as left margin and nothing as right margin.
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 0);
}

}  // namespace
}  // namespace bandjet::print
