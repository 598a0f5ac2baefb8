// Floyd-Steinberg error diffusion in serpentine order, sixteen pixels a step, packed as it goes.
//
// The error a pixel passes on is serial, so the loop keeps it in registers: the part carried to
// the next pixel, and the two sums of the row below still open (behind the pixel and under it),
// writing one finished sum of the row below per pixel. Each step of sixteen pixels first asks
// whether they are all paper white or full ink: those print their exact level and pass no error,
// so such a run costs one compare and a few stores.
#include <algorithm>
#include <cstring>

#include "print/halftone_kernels.h"
#include "print/packing_kernels.h"

namespace bandjet::print {
namespace {

constexpr int32_t kStep = 65535;
constexpr int32_t kHalf = kStep / 2;  // 32767: a value rounds up from half a step and one more

// The error diffusion passes on while it crosses a row.
struct Carry {
    int32_t ahead = 0;   // to the next pixel of the row
    int32_t behind = 0;  // the row below, behind the current pixel: finished by it
    int32_t under = 0;   // the row below, under the current pixel
};

// The level of a value, (value + kHalf) / kStep rounded down and held to 0 .. top, and the error
// it leaves, for any value: the path taken when the error carried in is out of the usual range.
inline int32_t LevelOfAnyValue(int32_t value, int32_t top, int32_t* error) {
    const int32_t level = value <= kHalf ? 0 : std::min(top, (value + kHalf) / kStep);
    *error = value - level * kStep;
    return level;
}

// What a group's pixels bring before the error carried along the row, worked out ahead of the
// serial loop (with SSE2 where the kernel has it): the level of the ink alone (base) and the
// error it leaves with the row above's added (rest). With the carried error the level moves at
// most a step either way while the error stays within one and a half steps, which two compares
// decide; the bounds keep the level inside 0 .. top and white and full ink at their exact level.
struct GroupStart {
    int32_t rest[kGroupPixels];
    int32_t riseAbove[kGroupPixels];  // the level rises a step when the error passes this
    int32_t fallBelow[kGroupPixels];  // and falls a step below this
    int32_t inexact[kGroupPixels];    // all ones but for white and full ink, which pass no error
    uint8_t base[kGroupPixels];
};

constexpr int32_t kNever = 0x7FFF0000;  // moves a bound out of any error's reach

inline void StartGroupPlain(const uint16_t* ink, const int32_t* fromAbove, int32_t top, GroupStart& g) {
    for (int i = 0; i < kGroupPixels; ++i) {
        const int32_t amount = ink[i] * top;
        const int32_t base = static_cast<int32_t>(static_cast<uint32_t>(amount + kHalf) / kStep);
        const bool inexact = ink[i] != 0 && ink[i] != kStep;
        g.rest[i] = amount - base * kStep + fromAbove[i];
        g.riseAbove[i] = inexact && base < top ? kHalf : kHalf + kNever;
        g.fallBelow[i] = inexact && base > 0 ? -kHalf : -kHalf - kNever;
        g.inexact[i] = inexact ? -1 : 0;
        g.base[i] = static_cast<uint8_t>(base);
    }
}

#if defined(__SSE2__)
// 32-bit lanes of the low (or high) four 16-bit lanes, sign extended.
inline __m128i WidenLow(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i WidenHigh(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

inline void StartGroupSse2(const uint16_t* ink, const int32_t* fromAbove, int32_t top, GroupStart& g) {
    const __m128i tops = _mm_set1_epi16(static_cast<short>(top));
    const __m128i half = _mm_set1_epi16(static_cast<short>(kHalf));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi16(zero, zero);
    const __m128i never = _mm_set1_epi32(kNever);
    __m128i bases[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + 8 * h));
        const __m128i base = RoundedLevelsSse2(a, tops, half);
        bases[h] = base;
        // ink * top - base * 65535 lies within half a step, so its low 16 bits, signed, are it.
        const __m128i rest = _mm_add_epi16(_mm_mullo_epi16(a, tops), base);
        const __m128i exact = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(a, ones));
        const __m128i noRise = _mm_or_si128(exact, _mm_cmpeq_epi16(base, tops));
        const __m128i noFall = _mm_or_si128(exact, _mm_cmpeq_epi16(base, zero));
        const __m128i widened[4][2] = {
            {WidenLow(rest), WidenHigh(rest)},
            {WidenLow(noRise), WidenHigh(noRise)},
            {WidenLow(noFall), WidenHigh(noFall)},
            {WidenLow(exact), WidenHigh(exact)},
        };
        for (int q = 0; q < 2; ++q) {
            const int i = 8 * h + 4 * q;
            const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fromAbove + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g.rest + i), _mm_add_epi32(widened[0][q], above));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g.riseAbove + i),
                             _mm_add_epi32(_mm_set1_epi32(kHalf), _mm_and_si128(widened[1][q], never)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g.fallBelow + i),
                             _mm_sub_epi32(_mm_set1_epi32(-kHalf), _mm_and_si128(widened[2][q], never)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g.inexact + i), _mm_xor_si128(widened[3][q], ones));
        }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g.base), _mm_packus_epi16(bases[0], bases[1]));
}
#endif

// Pixel i of the group; below points at the row below's slot under it, Step is the scan
// direction. Returns the level.
template <int Step>
inline uint32_t DiffusePixel(const GroupStart& g, int i, int32_t top, Carry& carry, int32_t* below) {
    const int32_t u = g.rest[i] + carry.ahead;  // the error if the level stays base
    const bool rise = u > g.riseAbove[i], fall = u < g.fallBelow[i];
    int32_t level = g.base[i] + (rise ? 1 : 0) - (fall ? 1 : 0);
    int32_t error = rise ? u - kStep : u;
    error = fall ? u + kStep : error;
    if (static_cast<uint32_t>(u + 3 * kHalf + 1) > static_cast<uint32_t>(6 * kHalf + 2)) [[unlikely]] {
        // Further than a step and a half from base: the division decides.
        level = g.inexact[i] != 0 ? LevelOfAnyValue(u + g.base[i] * kStep, top, &error) : g.base[i];
    }
    error &= g.inexact[i];
    const int32_t ahead = error * 7 / 16, behind = error * 3 / 16, under = error * 5 / 16;
    below[-Step] = carry.behind + behind;
    carry.behind = carry.under + under;
    carry.under = error - ahead - behind - under;
    carry.ahead = ahead;
    return static_cast<uint32_t>(level);
}

// Whether sixteen amounts are all 0 or 65535, and which are 65535 (bit i for pixel i).
inline bool ExactGroup(const uint16_t* ink, bool simd, uint32_t* full) {
#if defined(__SSE2__)
    if (simd) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + 8));
        const __m128i zero = _mm_setzero_si128();
        const __m128i ones = _mm_cmpeq_epi16(zero, zero);
        const __m128i fullA = _mm_cmpeq_epi16(a, ones), fullB = _mm_cmpeq_epi16(b, ones);
        const __m128i exact = _mm_packs_epi16(_mm_or_si128(fullA, _mm_cmpeq_epi16(a, zero)),
                                              _mm_or_si128(fullB, _mm_cmpeq_epi16(b, zero)));
        if (_mm_movemask_epi8(exact) != 0xFFFF) return false;
        *full = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(fullA, fullB)));
        return true;
    }
#endif
    (void)simd;
    uint32_t bits = 0;
    for (int i = 0; i < kGroupPixels; ++i) {
        if (ink[i] != 0 && ink[i] != kStep) return false;
        bits |= (ink[i] == kStep ? 1u : 0u) << i;
    }
    *full = bits;
    return true;
}

// Sixteen pixels from x0 (ink, fromAbove and below point at x0) in the scan direction.
template <int Bits, bool Forward>
inline void DiffuseGroup(const uint16_t* ink, const int32_t* fromAbove, int32_t* below, int32_t top, bool simd,
                         Carry& carry, uint8_t* out) {
    uint32_t full = 0;
    if (ExactGroup(ink, simd, &full)) {
        // The first two pixels in scan order finish the row below's open sums, the rest of it
        // under the group gets no error, and nothing is carried on.
        if constexpr (Forward) {
            below[-1] = carry.behind;
            below[0] = carry.under;
        } else {
            below[kGroupPixels] = carry.behind;
            below[kGroupPixels - 1] = carry.under;
        }
        std::memset(below + 1, 0, (kGroupPixels - 2) * sizeof(int32_t));
        carry = Carry{};
        if (full == 0) {
            std::memset(out, 0, 2 * Bits);
        } else {
            uint8_t levels[kGroupPixels];
            for (int i = 0; i < kGroupPixels; ++i) levels[i] = static_cast<uint8_t>(top & -static_cast<int32_t>((full >> i) & 1u));
            PackGroupPlain<Bits>(levels, out);
        }
        return;
    }
    GroupStart start;
#if defined(__SSE2__)
    if (simd) {
        StartGroupSse2(ink, fromAbove, top, start);
    } else {
        StartGroupPlain(ink, fromAbove, top, start);
    }
#else
    StartGroupPlain(ink, fromAbove, top, start);
#endif
    uint64_t word = 0;
    if constexpr (Forward) {
#pragma GCC unroll 16
        for (int i = 0; i < kGroupPixels; ++i) {
            word = (word << Bits) | DiffusePixel<1>(start, i, top, carry, below + i);
        }
    } else {
        // Right to left, each level enters at the top and moves down as the next comes in.
#pragma GCC unroll 16
        for (int i = kGroupPixels - 1; i >= 0; --i) {
            const uint64_t level = DiffusePixel<-1>(start, i, top, carry, below + i);
            word = (word >> Bits) | (level << (Bits * (kGroupPixels - 1)));
        }
    }
    for (int b = 2 * Bits - 1; b >= 0; --b) {
        out[b] = static_cast<uint8_t>(word);
        word >>= 8;
    }
}

template <int Bits, bool Forward>
void DiffuseRow(Halftoner& h, const uint16_t* ink, int32_t width, uint8_t* packed) {
    const int32_t top = h.levelCount - 1;
    const bool simd = h.kernel != HalftoneKernel::Portable;
    const int32_t groups = (width + kGroupPixels - 1) / kGroupPixels;
    const int32_t whole = width / kGroupPixels;
    const int32_t* fromAbove = h.error.data() + 1;  // slot 0 is the margin left of pixel 0
    int32_t* below = h.nextError.data() + 1;
    Carry carry;
    for (int32_t k = 0; k < groups; ++k) {
        const int32_t g = Forward ? k : groups - 1 - k;
        const int32_t x0 = g * kGroupPixels;
        if (g < whole) {
            DiffuseGroup<Bits, Forward>(ink + x0, fromAbove + x0, below + x0, top, simd, carry, packed + g * 2 * Bits);
            continue;
        }
        // The group cut at width, filled up with white, which passes no error on.
        uint16_t padded[kGroupPixels] = {};
        uint8_t bytes[2 * Bits];
        std::memcpy(padded, ink + x0, static_cast<size_t>(width - x0) * sizeof(uint16_t));
        DiffuseGroup<Bits, Forward>(padded, fromAbove + x0, below + x0, top, simd, carry, bytes);
        std::memcpy(packed + g * 2 * Bits, bytes, static_cast<size_t>(PackedBytes(width, Bits) - g * 2 * Bits));
    }
    // The last pixel's open sums land under it and in the margin past it.
    if constexpr (Forward) {
        below[groups * kGroupPixels - 1] = carry.behind;
        below[groups * kGroupPixels] = carry.under;
    } else {
        below[0] = carry.behind;
        below[-1] = carry.under;
    }
    h.error.swap(h.nextError);
    h.errorClear = false;
}

template <int Bits>
void DiffuseRowOfDirection(Halftoner& h, const uint16_t* ink, int32_t width, int32_t y, uint8_t* packed) {
    if ((y & 1) == 0) {
        DiffuseRow<Bits, true>(h, ink, width, packed);
    } else {
        DiffuseRow<Bits, false>(h, ink, width, packed);
    }
}

}  // namespace

void DiffusePackedRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, int bitsPerPixel,
                      uint8_t* packed) {
    switch (bitsPerPixel) {
        case 1: DiffuseRowOfDirection<1>(halftoner, ink, width, y, packed); break;
        case 2: DiffuseRowOfDirection<2>(halftoner, ink, width, y, packed); break;
        default: DiffuseRowOfDirection<4>(halftoner, ink, width, y, packed); break;
    }
}

}  // namespace bandjet::print
