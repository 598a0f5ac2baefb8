// Colour separation by colour mode; the rules are stated in separation.h.
#include "print/separation.h"

#include <algorithm>
#include <cstring>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define BANDJET_SEPARATION_AVX2 1
#endif

#include "modes/mode_table.h"
#include "print/colour_modes.h"
#include "print/rgb_lanes.h"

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

#if defined(BANDJET_SEPARATION_AVX2)
// Remainder of four inks with their blacks: the division in doubles, where it is exact. With
// n = (ink - black) * 65535 + left / 2 below 2^32 and left below 2^16, n / left comes out of one
// reciprocal and a product within 2^-36 of the quotient, whose fraction is 0 or at least 2^-16
// from the next whole number: adding 2^-20 before truncating gives the quotient exactly.
__attribute__((target("avx2"))) inline __m128i Remainders4(__m128i ink, __m128i black, __m256d reciprocal,
                                                            __m256d halfLeft) {
    const __m256d n =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(ink, black)), _mm256_set1_pd(65535.0)), halfLeft);
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(n, reciprocal), _mm256_set1_pd(1.0 / (1 << 20))));
}

__attribute__((target("avx2"))) inline void StoreInk8(InkRow& row, int plane, size_t at, __m256i ink) {
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(ink), _mm256_extracti128_si256(ink, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.ink[plane].data() + at), packed);
}

// Eight RGB pixels from samples into the row's planes at `at`, as InksOfPixel and WriteInks do
// each; the darkness is worked out only when the colour mode reads it.
__attribute__((target("avx2"))) void SeparateRgb8(const uint16_t* samples, bool darkness, int colorMode, InkRow& row,
                                                  size_t at) {
    const __m256i red = RgbChannel8(samples, 0), green = RgbChannel8(samples, 1), blue = RgbChannel8(samples, 2);
    const __m256i full = _mm256_set1_epi32(65535);
    __m256i dark = _mm256_setzero_si256();
    if (darkness) {
        // As Darkness: the weighted sum stays below 2^32, so unsigned 32-bit lanes hold it.
        __m256i luminance = _mm256_add_epi32(_mm256_mullo_epi32(red, _mm256_set1_epi32(19595)),
                                             _mm256_mullo_epi32(green, _mm256_set1_epi32(38470)));
        luminance = _mm256_add_epi32(luminance, _mm256_mullo_epi32(blue, _mm256_set1_epi32(7471)));
        luminance = _mm256_srli_epi32(_mm256_add_epi32(luminance, _mm256_set1_epi32(32768)), 16);
        dark = _mm256_sub_epi32(full, _mm256_min_epu32(luminance, full));
    }
    if (colorMode == kColourModeBlack) {
        StoreInk8(row, 0, at, dark);
        return;
    }
    const __m256i c = _mm256_sub_epi32(full, red), m = _mm256_sub_epi32(full, green), y = _mm256_sub_epi32(full, blue);
    const __m256i grey = _mm256_min_epi32(_mm256_min_epi32(c, m), y);
    // Full black leaves nothing to scale: its left is 0, divided as 1, over an n of 0.
    const __m256i left = _mm256_sub_epi32(full, grey);
    const __m256i divisor = _mm256_max_epi32(left, _mm256_set1_epi32(1));
    const __m256i halfLeft = _mm256_srli_epi32(left, 1);
    __m256d reciprocal[2], halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i d = h == 0 ? _mm256_castsi256_si128(divisor) : _mm256_extracti128_si256(divisor, 1);
        const __m128i l = h == 0 ? _mm256_castsi256_si128(halfLeft) : _mm256_extracti128_si256(halfLeft, 1);
        reciprocal[h] = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_cvtepi32_pd(d));
        halves[h] = _mm256_cvtepi32_pd(l);
    }
    const __m256i inks[3] = {c, m, y};
    __m256i scaled[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i low = Remainders4(_mm256_castsi256_si128(inks[k]), _mm256_castsi256_si128(grey), reciprocal[0], halves[0]);
        const __m128i high = Remainders4(_mm256_extracti128_si256(inks[k], 1), _mm256_extracti128_si256(grey, 1),
                                         reciprocal[1], halves[1]);
        scaled[k] = _mm256_set_m128i(high, low);
    }
    if (colorMode == kColourModeColourKk) {
        // Greys and text on K alone, as dark as the pixel looks; colours over k.
        const __m256i spread = _mm256_sub_epi32(_mm256_max_epi32(_mm256_max_epi32(c, m), y), grey);
        const __m256i neutral = _mm256_cmpgt_epi32(_mm256_set1_epi32(kNeutralSpread + 1), spread);
        for (int k = 0; k < 3; ++k) StoreInk8(row, k, at, _mm256_andnot_si256(neutral, scaled[k]));
        StoreInk8(row, 3, at, _mm256_and_si256(neutral, dark));
        StoreInk8(row, 4, at, _mm256_andnot_si256(neutral, grey));
        return;
    }
    for (int k = 0; k < 3; ++k) StoreInk8(row, k, at, scaled[k]);
    StoreInk8(row, 3, at, grey);
}

// Eight CMYK pixels from samples into the row's planes at `at`, as WriteInks does each, in every
// colour mode but black only (whose darkness the pixel-at-a-time loop works out).
__attribute__((target("avx2"))) void SeparateCmyk8(const uint16_t* samples, int colorMode, InkRow& row, size_t at) {
    __m128i v[4];
    for (int r = 0; r < 4; ++r) v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * r));
    // Two pixels a register to one ink a register.
    const __m128i t0 = _mm_unpacklo_epi16(v[0], v[1]), t1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i t2 = _mm_unpacklo_epi16(v[2], v[3]), t3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    const __m128i inks[4] = {_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2), _mm_unpacklo_epi64(u1, u3),
                             _mm_unpackhi_epi64(u1, u3)};
    auto store = [&](int plane, __m128i ink) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.ink[plane].data() + at), ink);
    };
    for (int k = 0; k < 3; ++k) store(k, inks[k]);
    if (colorMode == kColourModeColourKk) {
        // A pixel without C, M or Y prints its black on K, any other on k.
        const __m128i neutral =
            _mm_cmpeq_epi16(_mm_or_si128(_mm_or_si128(inks[0], inks[1]), inks[2]), _mm_setzero_si128());
        store(3, _mm_and_si128(neutral, inks[3]));
        store(4, _mm_andnot_si128(neutral, inks[3]));
        return;
    }
    store(3, inks[3]);
}
#endif

}  // namespace

bool SeparationKernelAvailable(SeparationKernel kernel) {
    switch (kernel) {
        case SeparationKernel::Scalar: return true;
        case SeparationKernel::Avx2:
#if defined(BANDJET_SEPARATION_AVX2)
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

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

// Pixels at .. at + count of the row, samples pointing at pixel at's; Batched separates RGB or
// CMYK pixels eight at a time (SeparateRgb8, SeparateCmyk8) where they do not repeat, on a CPU
// with AVX2.
template <size_t Channels, bool Batched = false>
void SeparateRun(const uint16_t* samples, PixelKind kind, size_t at, size_t count, int colorMode, InkRow& row) {
    // A pixel's inks depend on the pixel alone: a run of pixels equal to the one before it (paper
    // white, solids, flat areas) takes that pixel's inks, found by compares and filled plane by
    // plane, instead of the arithmetic.
    const bool darkness =
        colorMode == kColourModeBlack || (colorMode == kColourModeColourKk && kind == PixelKind::Rgb);
    size_t x = 0;
    uint64_t key = count > 0 ? PixelKey<Channels>(samples) : 0;  // of pixel x
    while (x < count) {
#if defined(BANDJET_SEPARATION_AVX2)
        if constexpr (Batched) {
            // Eight pixels that do not begin a run go through at once.
            if (x + 8 <= count && PixelKey<Channels>(samples + (x + 1) * Channels) != key) {
                if constexpr (Channels == 3) {
                    SeparateRgb8(samples + x * Channels, darkness, colorMode, row, at + x);
                } else {
                    SeparateCmyk8(samples + x * Channels, colorMode, row, at + x);
                }
                x += 8;
                key = x < count ? PixelKey<Channels>(samples + x * Channels) : 0;
                continue;
            }
        }
#endif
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
    SeparatePixelSpanWith(SeparationKernelAvailable(SeparationKernel::Avx2) ? SeparationKernel::Avx2
                                                                             : SeparationKernel::Scalar,
                          samples, kind, from, to, colorMode, row);
}

void SeparatePixelSpanWith(SeparationKernel kernel, const uint16_t* samples, PixelKind kind, int32_t from, int32_t to,
                           int colorMode, InkRow& row) {
    const auto at = static_cast<size_t>(from);
    const auto count = static_cast<size_t>(to - from);
    switch (ChannelCount(kind)) {
        case 1: SeparateRun<1>(samples, kind, at, count, colorMode, row); break;
        case 3:
            if (kernel == SeparationKernel::Avx2) {
                SeparateRun<3, true>(samples, kind, at, count, colorMode, row);
            } else {
                SeparateRun<3>(samples, kind, at, count, colorMode, row);
            }
            break;
        default:
            // Black only works out the darkness of CMYK a pixel at a time.
            if (kernel == SeparationKernel::Avx2 && colorMode != kColourModeBlack) {
                SeparateRun<4, true>(samples, kind, at, count, colorMode, row);
            } else {
                SeparateRun<4>(samples, kind, at, count, colorMode, row);
            }
            break;
    }
}

}  // namespace bandjet::print
