// Colours as printed: flat patches through 'bandjet print', the stream decoded, each plane's ink
// coverage inside a patch turned back into a colour with the ideal subtractive model, and the
// difference from the patch's own colour measured as CIE76 delta E.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "decode/stream_decoder.h"
#include "print/print_mode.h"

namespace bandjet::testing {
namespace {

struct Patch {
    const char* name;
    uint8_t r, g, b;
};

constexpr Patch kPatches[] = {
    {"red", 255, 0, 0},          {"green", 0, 255, 0},        {"blue", 0, 0, 255},
    {"cyan", 0, 255, 255},       {"magenta", 255, 0, 255},    {"yellow", 255, 255, 0},
    {"dark red", 128, 0, 0},     {"dark green", 0, 128, 0},   {"dark blue", 0, 0, 128},
    {"black", 0, 0, 0},          {"grey 25 %", 64, 64, 64},   {"grey 50 %", 128, 128, 128},
    {"grey 75 %", 192, 192, 192}, {"skin", 224, 172, 140},    {"sky blue", 135, 206, 235},
    {"dark olive", 96, 96, 32},
};
constexpr int kColumns = 4;
constexpr int kPatchSize = 96;  // pixels; the coverage is taken inside, kInset from each edge
constexpr int kInset = 16;

// The patches as a binary PPM, kColumns to a row.
std::string PatchPicture() {
    const int count = static_cast<int>(std::size(kPatches));
    const int width = kColumns * kPatchSize, height = (count + kColumns - 1) / kColumns * kPatchSize;
    std::string pixels(static_cast<size_t>(width) * height * 3, '\xff');
    for (int i = 0; i < count; ++i) {
        const int x0 = i % kColumns * kPatchSize, y0 = i / kColumns * kPatchSize;
        for (int y = y0; y < y0 + kPatchSize; ++y) {
            for (int x = x0; x < x0 + kPatchSize; ++x) {
                char* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
                p[0] = static_cast<char>(kPatches[i].r);
                p[1] = static_cast<char>(kPatches[i].g);
                p[2] = static_cast<char>(kPatches[i].b);
            }
        }
    }
    return "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n" + pixels;
}

struct Lab {
    double l, a, b;
};

// sRGB values 0 to 1 to CIELAB under D65.
Lab LabOf(double r, double g, double b) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double lr = linear(r), lg = linear(g), lb = linear(b);
    const double x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
    const double y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
    const double z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double DeltaE(const Lab& p, const Lab& q) { return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b); }

// The mean ink of a plane inside a patch, 0 (none) to 1 (every dot at its top level).
double Coverage(const decode::DecodedPlane& plane, int levelCount, int x0, int y0) {
    const int bits = plane.bitsPerPixel, mask = (1 << bits) - 1;
    double sum = 0;
    int count = 0;
    for (int y = y0 + kInset; y < y0 + kPatchSize - kInset; ++y) {
        for (int x = x0 + kInset; x < x0 + kPatchSize - kInset; ++x, ++count) {
            if (y >= static_cast<int>(plane.lines.size())) continue;
            const std::vector<uint8_t>& line = plane.lines[static_cast<size_t>(y)];
            const size_t at = static_cast<size_t>(x) * bits / 8;
            if (at >= line.size()) continue;
            sum += (line[at] >> (8 - bits - x * bits % 8)) & mask;
        }
    }
    return sum / count / (levelCount - 1);
}

class ColourFidelity : public CommandLine {};

// Every patch within delta E 10 of its colour and their mean within 5, in a 1-bit mode of colour
// modes 1 (black on k) and 3 (on K), and in colour mode 4's 2-bit mode (greys on K, the black of
// colours on k).
TEST_F(ColourFidelity, PatchesPrintTheirOwnColour) {
    std::ofstream(dir_ / "patches.ppm", std::ios::binary) << PatchPicture();
    for (const int32_t modeIndex : {0, 24, 97}) {
        SCOPED_TRACE("mode " + std::to_string(modeIndex));
        print::PrintMode mode;
        ASSERT_TRUE(print::DescribeMode(modeIndex, &mode));
        const Outcome run = Bandjet("print --mode " + std::to_string(modeIndex) + " patches.ppm -o patches.prn");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string stream = ReadFile(dir_ / "patches.prn");
        decode::DecodeOptions options;
        options.colorMode = mode.colorMode;
        options.bitsPerPixel = mode.streamBitsPerPixel;
        const decode::DecodeResult decoded =
            decode::DecodeStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), options);
        ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
        ASSERT_EQ(decoded.pages.size(), 1u);
        const decode::DecodedPage& page = decoded.pages[0];
        ASSERT_EQ(static_cast<int>(page.planes.size()), mode.sourcePlanes);

        std::string table;
        double total = 0, worst = 0;
        for (size_t i = 0; i < std::size(kPatches); ++i) {
            const Patch& patch = kPatches[i];
            const int x0 = static_cast<int>(i) % kColumns * kPatchSize;
            const int y0 = static_cast<int>(i) / kColumns * kPatchSize;
            // Each of C, M and Y takes its share of one primary, a black of all three.
            double light[3] = {1, 1, 1};
            for (int p = 0; p < mode.sourcePlanes; ++p) {
                const double ink = Coverage(page.planes[p], mode.planes[p].levelCount, x0, y0);
                const uint8_t letter = page.planes[p].letter;
                const int primary = letter == decode::kLetterC ? 0 : letter == decode::kLetterM ? 1
                                  : letter == decode::kLetterY ? 2 : -1;
                for (int c = 0; c < 3; ++c) {
                    if (primary < 0 || primary == c) light[c] *= 1 - ink;
                }
                // Greys print on black ink alone.
                if (patch.r == patch.g && patch.g == patch.b && primary >= 0) {
                    EXPECT_EQ(ink, 0) << patch.name;
                }
            }
            const double e = DeltaE(LabOf(patch.r / 255.0, patch.g / 255.0, patch.b / 255.0),
                                    LabOf(light[0], light[1], light[2]));
            total += e;
            worst = std::max(worst, e);
            char text[160];
            std::snprintf(text, sizeof text, "%-11s rgb(%3d,%3d,%3d) prints rgb(%3.0f,%3.0f,%3.0f)  dE %5.2f\n",
                          patch.name, patch.r, patch.g, patch.b, light[0] * 255, light[1] * 255, light[2] * 255, e);
            table += text;
            EXPECT_LE(e, 10.0) << patch.name;
        }
        const double mean = total / static_cast<double>(std::size(kPatches));
        EXPECT_LE(mean, 5.0) << table << "mean dE " << mean << ", worst " << worst;
    }
}

}  // namespace
}  // namespace bandjet::testing
