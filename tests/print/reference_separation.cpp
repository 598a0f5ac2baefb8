// The plain separation; see reference_separation.h.
#include "reference_separation.h"

#include <algorithm>

#include "print/colour_modes.h"

namespace bandjet::print::reference {
namespace {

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

}  // namespace

void SeparatePixels(const uint16_t* samples, PixelKind kind, int32_t width, int colorMode, InkRow& row) {
    const int channels = ChannelCount(kind);
    for (int32_t x = 0; x < width; ++x) {
        const Inks inks = InksOfPixel(samples + static_cast<size_t>(x) * channels, kind);
        const auto at = static_cast<size_t>(x);
        if (colorMode == kColourModeBlack) {
            row.ink[0][at] = inks.darkness;
            continue;
        }
        if (colorMode == kColourModeColourKk && inks.neutral) {
            // Greys and text: K alone, as dark as the pixel looks.
            row.ink[0][at] = row.ink[1][at] = row.ink[2][at] = 0;
            row.ink[3][at] = kind == PixelKind::Rgb ? inks.darkness : inks.k;
            row.ink[4][at] = 0;
            continue;
        }
        row.ink[0][at] = inks.c;
        row.ink[1][at] = inks.m;
        row.ink[2][at] = inks.y;
        row.ink[3][at] = colorMode == kColourModeColourKk ? 0 : inks.k;
        if (colorMode == kColourModeColourKk) row.ink[4][at] = inks.k;
    }
}

}  // namespace bandjet::print::reference
