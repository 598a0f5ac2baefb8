// Colour separation by colour mode; the rules are stated in separation.h.
#include "print/separation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "modes/mode_table.h"
#include "print/colour_modes.h"

namespace bandjet::print {
namespace {

// A pixel as ink intent: C, M, Y after grey-component replacement, the replaced black, the
// darkness for a black-only mode, and whether the pixel has no colour.
struct Inks {
    uint16_t c, m, y, k, darkness;
    bool neutral;
};

uint16_t Darkness(uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t luminance = (r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16;  // 0.299 0.587 0.114
    return static_cast<uint16_t>(65535u - std::min<uint32_t>(luminance, 65535u));
}

// What is left of an ink once black has taken the grey, scaled by 1 / (1 - black): the black
// already darkens all three primaries by its share, so the colour ink only needs to make up what
// the black leaves of the pixel's light. Unscaled, a dark colour would print greyed: rgb(0, 0,
// 128) as rgb(64, 64, 128). Full black leaves nothing to scale.
uint16_t Remainder(uint16_t ink, uint16_t black) {
    if (black == 65535) return 0;
    const uint32_t left = 65535u - black;
    return static_cast<uint16_t>((static_cast<uint32_t>(ink - black) * 65535u + left / 2) / left);
}

Inks InksOfPixel(const uint16_t* pixel, PixelKind kind) {
    if (kind == PixelKind::Grey) {
        const auto k = static_cast<uint16_t>(65535 - pixel[0]);
        return {0, 0, 0, k, k, true};
    }
    if (kind == PixelKind::Cmyk) {
        const uint32_t c = pixel[0], m = pixel[1], y = pixel[2], k = pixel[3];
        // The light that reaches the paper through each ink pair decides the darkness.
        const uint32_t r = (65535u - c) * (65535u - k) / 65535u;
        const uint32_t g = (65535u - m) * (65535u - k) / 65535u;
        const uint32_t b = (65535u - y) * (65535u - k) / 65535u;
        return {pixel[0], pixel[1], pixel[2], pixel[3], Darkness(r, g, b), c == 0 && m == 0 && y == 0};
    }
    const auto c = static_cast<uint16_t>(65535 - pixel[0]);
    const auto m = static_cast<uint16_t>(65535 - pixel[1]);
    const auto y = static_cast<uint16_t>(65535 - pixel[2]);
    const uint16_t grey = std::min({c, m, y});
    const uint16_t spread = static_cast<uint16_t>(std::max({c, m, y}) - grey);
    return {Remainder(c, grey), Remainder(m, grey), Remainder(y, grey), grey,
            Darkness(pixel[0], pixel[1], pixel[2]), spread <= kNeutralSpread};
}

// The inks of one pixel into the row's planes from at up to end: a pixel's inks depend on the
// pixel alone, so a run of equal pixels is worked out once.
void FillInks(const Inks& inks, PixelKind kind, int colorMode, InkRow& row, size_t at, size_t end) {
    const auto fill = [&](int plane, uint16_t value) {
        std::fill(row.ink[plane].begin() + static_cast<std::ptrdiff_t>(at),
                  row.ink[plane].begin() + static_cast<std::ptrdiff_t>(end), value);
    };
    if (colorMode == kColourModeBlack) {
        fill(0, inks.darkness);
        return;
    }
    if (colorMode == kColourModeColourKk && inks.neutral) {
        // Greys and text: K alone, as dark as the pixel looks.
        fill(0, 0);
        fill(1, 0);
        fill(2, 0);
        fill(3, kind == PixelKind::Rgb ? inks.darkness : inks.k);
        fill(4, 0);
        return;
    }
    fill(0, inks.c);
    fill(1, inks.m);
    fill(2, inks.y);
    fill(3, colorMode == kColourModeColourKk ? 0 : inks.k);
    if (colorMode == kColourModeColourKk) fill(4, inks.k);
}

}  // namespace

InkRow MakeInkRow(int colorMode, int32_t width) {
    InkRow row;
    row.planes = ColourModeTable[colorMode].sourcePlaneCount;
    for (int p = 0; p < row.planes; ++p) row.ink[p].assign(static_cast<size_t>(width), 0);
    return row;
}

void SeparateRow(const Image& image, int32_t y, int colorMode, InkRow& row) {
    SeparatePixels(PixelAt(image, 0, y), image.kind, image.width, colorMode, row);
}

void SeparatePixels(const uint16_t* samples, PixelKind kind, int32_t width, int colorMode, InkRow& row) {
    const auto channels = static_cast<size_t>(ChannelCount(kind));
    const size_t pixelBytes = channels * sizeof(uint16_t);
    const auto count = static_cast<size_t>(width);
    // Paper white, solids and flat areas come as runs of one colour, which cost a compare per
    // pixel instead of the separation's arithmetic.
    size_t x = 0;
    while (x < count) {
        const uint16_t* pixel = samples + x * channels;
        size_t end = x + 1;
        while (end < count && std::memcmp(samples + end * channels, pixel, pixelBytes) == 0) ++end;
        FillInks(InksOfPixel(pixel, kind), kind, colorMode, row, x, end);
        x = end;
    }
}

}  // namespace bandjet::print
