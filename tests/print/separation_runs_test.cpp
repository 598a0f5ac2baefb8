// The separation, which works out a run of equal pixels once, against the plain separation a
// pixel at a time: every ink value of every plane the same, for every pixel kind and colour mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "print/colour_modes.h"
#include "print/image.h"
#include "print/separation.h"
#include "reference_separation.h"

namespace bandjet::print {
namespace {

enum class Pattern { White, Full, Random, Runs, Alternating, Greys, EdgeRuns, LastSampleOnly, BlackAmongColours };

// A row of width pixels of the kind: paper white, full ink or black, random samples, runs of
// random colours of random length, two colours taking turns, neutral greys in runs, runs that
// meet the row's ends, pixels that differ from their neighbours in their last sample alone, or
// pixels of black alone (CMYK with only K, RGB greys) or with one ink left among random colours,
// every one different.
std::vector<uint16_t> MakeRow(PixelKind kind, int32_t width, Pattern pattern, std::mt19937& random) {
    const int channels = ChannelCount(kind);
    const uint16_t white = kind == PixelKind::Cmyk ? 0 : 65535;
    const uint16_t full = kind == PixelKind::Cmyk ? 65535 : 0;
    std::vector<uint16_t> row(static_cast<size_t>(width) * channels, white);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_int_distribution<int> runLength(1, 40);
    const auto pixel = [&](int32_t x) { return row.data() + static_cast<size_t>(x) * channels; };
    const auto randomColour = [&] {
        std::vector<uint16_t> colour(static_cast<size_t>(channels));
        for (uint16_t& c : colour) c = static_cast<uint16_t>(sample(random));
        return colour;
    };
    switch (pattern) {
        case Pattern::White:
            break;
        case Pattern::Full:
            std::fill(row.begin(), row.end(), full);
            break;
        case Pattern::Random:
            for (uint16_t& s : row) s = static_cast<uint16_t>(sample(random));
            break;
        case Pattern::Runs:
        case Pattern::EdgeRuns:
        case Pattern::Greys:
            for (int32_t x = 0; x < width;) {
                std::vector<uint16_t> colour = randomColour();
                if (pattern == Pattern::Greys) std::fill(colour.begin(), colour.end(), colour[0]);
                const int32_t end = pattern == Pattern::EdgeRuns && x == 0 ? std::max(1, width / 2) : std::min(width, x + runLength(random));
                for (; x < end; ++x) std::copy(colour.begin(), colour.end(), pixel(x));
            }
            break;
        case Pattern::LastSampleOnly: {
            const std::vector<uint16_t> colour = randomColour();
            for (int32_t x = 0; x < width; ++x) {
                std::copy(colour.begin(), colour.end(), pixel(x));
                pixel(x)[channels - 1] = static_cast<uint16_t>(colour[channels - 1] ^ ((x / 3) & 1 ? 0x4000 : 0));
            }
            break;
        }
        case Pattern::BlackAmongColours:
            for (int32_t x = 0; x < width; ++x) {
                const std::vector<uint16_t> colour = randomColour();
                std::copy(colour.begin(), colour.end(), pixel(x));
                // A third keep their colour, a third lose all of it, a third all but its last ink.
                const uint32_t lose = random() % 3;
                if (lose == 0) continue;
                const int last = lose == 1 ? 3 : 2;  // of the three colour samples
                for (int c = 0; c < last && c < channels; ++c) {
                    pixel(x)[c] = kind == PixelKind::Cmyk ? 0 : pixel(x)[0];
                }
            }
            break;
        case Pattern::Alternating: {
            const std::vector<uint16_t> a = randomColour(), b = randomColour();
            for (int32_t x = 0; x < width; ++x) std::copy((x & 1 ? b : a).begin(), (x & 1 ? b : a).end(), pixel(x));
            break;
        }
    }
    return row;
}

std::vector<SeparationKernel> Kernels() {
    std::vector<SeparationKernel> kernels;
    for (SeparationKernel k : {SeparationKernel::Scalar, SeparationKernel::Avx2}) {
        if (SeparationKernelAvailable(k)) kernels.push_back(k);
    }
    return kernels;
}

TEST(SeparationRuns, EveryInkValueEqualsThePlainSeparation) {
    std::mt19937 random(20261220);
    const PixelKind kinds[] = {PixelKind::Grey, PixelKind::Rgb, PixelKind::Cmyk};
    const int modes[] = {kColourModeColour, kColourModeBlack, kColourModeColourK, kColourModeColourKk,
                         kColourModeLevels};
    const Pattern patterns[] = {Pattern::White,       Pattern::Full,  Pattern::Random,  Pattern::Runs,
                                Pattern::Alternating, Pattern::Greys, Pattern::EdgeRuns, Pattern::LastSampleOnly,
                                Pattern::BlackAmongColours};
    const int32_t widths[] = {1, 2, 7, 64, 301};
    for (const PixelKind kind : kinds) {
        for (const int mode : modes) {
            for (const Pattern pattern : patterns) {
                for (const int32_t width : widths) {
                    const std::vector<uint16_t> row = MakeRow(kind, width, pattern, random);
                    InkRow plain = MakeInkRow(mode, width);
                    reference::SeparatePixels(row.data(), kind, width, mode, plain);
                    for (const SeparationKernel kernel : Kernels()) {
                        InkRow fast = MakeInkRow(mode, width);
                        // Stale values from an earlier row must all be overwritten.
                        for (int p = 0; p < fast.planes; ++p) std::fill(fast.ink[p].begin(), fast.ink[p].end(), 12345);
                        SeparatePixelSpanWith(kernel, row.data(), kind, 0, width, mode, fast);
                        for (int p = 0; p < fast.planes; ++p) {
                            ASSERT_EQ(fast.ink[p], plain.ink[p])
                                << "kernel " << static_cast<int>(kernel) << ", kind " << static_cast<int>(kind)
                                << ", colour mode " << mode << ", pattern " << static_cast<int>(pattern) << ", width "
                                << width << ", plane " << p;
                        }
                    }
                }
            }
        }
    }
}

// RGB pixels whose grey is every black from 0 to 65535 and whose other inks sit at the edges of
// the scaling: equal to the black, one above it, full, and random. Eight at a time must divide as
// one at a time does for every black, down to the last units of a quotient, and weigh the
// darkness of the black-only mode the same.
TEST(SeparationRuns, ScalesEveryBlackAsThePlainSeparation) {
    std::mt19937 random(7);
    constexpr int32_t kWidth = 4096;
    uint32_t inverse7471 = 1;  // 7471 * inverse7471 is 1 modulo 65536
    while ((7471u * inverse7471 & 0xFFFFu) != 1) inverse7471 += 2;
    for (int mode : {kColourModeColour, kColourModeColourKk, kColourModeBlack}) {
        for (int32_t first = 0; first < 65536; first += kWidth) {
            std::vector<uint16_t> row(static_cast<size_t>(kWidth) * 3);
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t black = first + x;
                const int32_t choices[] = {black, std::min(black + 1, 65535), 65535,
                                           black + static_cast<int32_t>(random() % static_cast<uint32_t>(65536 - black))};
                // C is one of the choices, M the black itself, Y another choice.
                const int32_t c = choices[x % 4], y = choices[(x / 4) % 4];
                uint16_t* pixel = row.data() + static_cast<size_t>(x) * 3;
                pixel[0] = static_cast<uint16_t>(65535 - c);
                pixel[1] = static_cast<uint16_t>(65535 - black);
                pixel[2] = static_cast<uint16_t>(65535 - y);
                if (mode == kColourModeBlack && x % 2 == 1) {
                    // A luminance sum exactly halfway between two values, where rounding decides.
                    const uint32_t r = random() & 0xFFFFu, g = random() & 0xFFFFu;
                    pixel[0] = static_cast<uint16_t>(r);
                    pixel[1] = static_cast<uint16_t>(g);
                    pixel[2] = static_cast<uint16_t>((32768u - r * 19595u - g * 38470u) * inverse7471);
                }
            }
            InkRow plain = MakeInkRow(mode, kWidth);
            reference::SeparatePixels(row.data(), PixelKind::Rgb, kWidth, mode, plain);
            for (const SeparationKernel kernel : Kernels()) {
                InkRow fast = MakeInkRow(mode, kWidth);
                SeparatePixelSpanWith(kernel, row.data(), PixelKind::Rgb, 0, kWidth, mode, fast);
                for (int p = 0; p < fast.planes; ++p) {
                    ASSERT_EQ(fast.ink[p], plain.ink[p]) << "kernel " << static_cast<int>(kernel) << ", colour mode "
                                                         << mode << ", blacks from " << first << ", plane " << p;
                }
            }
        }
    }
}

}  // namespace
}  // namespace bandjet::print
