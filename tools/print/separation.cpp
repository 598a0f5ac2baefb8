// Colour separation by colour mode; the rules are stated in separation.h.
#include "print/separation.h"

#include <algorithm>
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

// darkness says whether the colour mode reads it (black only, and the neutral pixels of RGB in
// colour mode 4); where it does not, it is left 0 and its arithmetic is skipped.
[[gnu::always_inline]] inline Inks InksOfPixel(const uint16_t* pixel, PixelKind kind, bool darkness) {
    if (kind == PixelKind::Grey) {
        const auto k = static_cast<uint16_t>(65535 - pixel[0]);
        return {0, 0, 0, k, k, true};
    }
    if (kind == PixelKind::Cmyk) {
        const uint32_t c = pixel[0], m = pixel[1], y = pixel[2], k = pixel[3];
        if (!darkness) return {pixel[0], pixel[1], pixel[2], pixel[3], 0, c == 0 && m == 0 && y == 0};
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
            darkness ? Darkness(pixel[0], pixel[1], pixel[2]) : uint16_t{0}, spread <= kNeutralSpread};
}

// The inks of one pixel into the row's planes at x.
[[gnu::always_inline]] inline void WriteInks(const Inks& inks, PixelKind kind, int colorMode, InkRow& row, size_t at) {
    if (colorMode == kColourModeBlack) {
        row.ink[0][at] = inks.darkness;
        return;
    }
    if (colorMode == kColourModeColourKk && inks.neutral) {
        // Greys and text: K alone, as dark as the pixel looks.
        row.ink[0][at] = row.ink[1][at] = row.ink[2][at] = 0;
        row.ink[3][at] = kind == PixelKind::Rgb ? inks.darkness : inks.k;
        row.ink[4][at] = 0;
        return;
    }
    row.ink[0][at] = inks.c;
    row.ink[1][at] = inks.m;
    row.ink[2][at] = inks.y;
    row.ink[3][at] = colorMode == kColourModeColourKk ? 0 : inks.k;
    if (colorMode == kColourModeColourKk) row.ink[4][at] = inks.k;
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

namespace {

// A pixel's samples as one number, for comparing pixels without a call. Built in registers from
// loads of the pixel: a key stored in pieces and loaded whole would stall on every pixel.
template <size_t Channels>
uint64_t PixelKey(const uint16_t* pixel) {
    if constexpr (Channels == 4) {
        uint64_t key;
        std::memcpy(&key, pixel, sizeof key);
        return key;
    } else if constexpr (Channels == 3) {
        uint32_t low;
        std::memcpy(&low, pixel, sizeof low);
        return low | (uint64_t{pixel[2]} << 32);
    } else {
        return pixel[0];
    }
}

// Pixels at .. at + count of the row, samples pointing at pixel at's.
template <size_t Channels>
void SeparateRun(const uint16_t* samples, PixelKind kind, size_t at, size_t count, int colorMode, InkRow& row) {
    // A pixel's inks depend on the pixel alone: a run of pixels equal to the one before it (paper
    // white, solids, flat areas) takes that pixel's inks, found by compares and filled plane by
    // plane, instead of the arithmetic.
    const bool darkness =
        colorMode == kColourModeBlack || (colorMode == kColourModeColourKk && kind == PixelKind::Rgb);
    size_t x = 0;
    uint64_t key = count > 0 ? PixelKey<Channels>(samples) : 0;  // of pixel x
    while (x < count) {
        WriteInks(InksOfPixel(samples + x * Channels, kind, darkness), kind, colorMode, row, at + x);
        // The run's end, and the key of the pixel there, which starts the next run.
        size_t end = x + 1;
        uint64_t next = 0;
        while (end < count) {
            next = PixelKey<Channels>(samples + end * Channels);
            if (next != key) break;
            ++end;
        }
        if (end > x + 1) {
            for (int p = 0; p < row.planes; ++p) {
                uint16_t* ink = row.ink[p].data() + at;
                const uint16_t value = ink[x];
                for (size_t i = x + 1; i < end; ++i) ink[i] = value;
            }
        }
        x = end;
        key = next;
    }
}

}  // namespace

void SeparatePixels(const uint16_t* samples, PixelKind kind, int32_t width, int colorMode, InkRow& row) {
    SeparatePixelSpan(samples, kind, 0, width, colorMode, row);
}

void SeparatePixelSpan(const uint16_t* samples, PixelKind kind, int32_t from, int32_t to, int colorMode, InkRow& row) {
    const auto at = static_cast<size_t>(from);
    const auto count = static_cast<size_t>(to - from);
    switch (ChannelCount(kind)) {
        case 1: SeparateRun<1>(samples, kind, at, count, colorMode, row); break;
        case 3: SeparateRun<3>(samples, kind, at, count, colorMode, row); break;
        default: SeparateRun<4>(samples, kind, at, count, colorMode, row); break;
    }
}

}  // namespace bandjet::print
