// Floyd-Steinberg error diffusion of up to four planes' rows side by side, one plane in each
// 32-bit lane of an SSE2 register: the same arithmetic as error_diffusion.cpp's loop, pixel for
// pixel, so every plane prints the bytes it prints alone.
//
// One plane's loop waits on the error each pixel hands the next, about a dozen instructions in a
// row; four planes in one register wait on it together, so the four cost little more than one.
// Each group of sixteen pixels is turned pixel-major first (pixel i's four planes in one register),
// diffused pixel by pixel in scan order, and turned back plane-major for the row below's errors
// and the packed bytes. Lanes past the set's planes repeat the first plane and are never stored.
//
// Where the one-plane loop decides a level with two compares and falls back to a division for an
// error far off, the lanes always divide: the value held to the levels' range, over 65535 by a
// multiply-free identity. That is the same level for every value, without a branch per pixel.
#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "print/halftone_kernels.h"
#include "print/packing_kernels.h"

namespace bandjet::print {
namespace {

constexpr int kLanes = 4;
constexpr int32_t kStep = 65535;
constexpr int32_t kHalf = kStep / 2;

// The four lanes' rows and constants.
struct Lanes {
    const uint16_t* ink[kLanes];
    const int32_t* above[kLanes];  // the errors the row above left, slot 0 under pixel 0
    int32_t* below[kLanes];        // those this row leaves for the next
    uint8_t* packed[kLanes];
    int count = 0;  // the planes stored: lanes count .. 3 repeat lane 0
    int32_t top[kLanes];
    __m128i tops16;    // each lane's highest level, twice over in 16-bit lanes
    __m128i limits;    // top * 65535 + 65534: the largest value + kHalf that rounds to top
};

// What each pixel of a group brings before the error carried along the row, pixel-major: lane l
// of entry i is plane l's pixel i.
struct SetGroup {
    __m128i value[kGroupPixels];    // ink * top + the row above's error + kHalf
    __m128i exact[kGroupPixels];    // all ones for white and full ink, which pass no error on
    __m128i fullTop[kGroupPixels];  // top for full ink, else 0: an exact pixel's level
};

// The error carried along the row, a lane per plane (error_diffusion.cpp's Carry).
struct SetCarry {
    __m128i ahead = _mm_setzero_si128();
    __m128i behind = _mm_setzero_si128();
    __m128i under = _mm_setzero_si128();
};

// Rows a, b, c, d of four 32-bit lanes become its columns.
inline void Transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

// Whether every lane's sixteen amounts are 0 or 65535.
inline bool ExactGroups(const uint16_t* const ink[kLanes]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi16(zero, zero);
    __m128i inexact = zero;
    for (int l = 0; l < kLanes; ++l) {
        for (int h = 0; h < 2; ++h) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink[l] + 8 * h));
            inexact = _mm_or_si128(inexact, _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(a, ones)), ones));
        }
    }
    return _mm_movemask_epi8(inexact) == 0;
}

// The group's starts from the lanes' ink (each pointing at pixel x0) and the row above's errors at x0.
inline void StartGroups(const Lanes& lanes, const uint16_t* const ink[kLanes], int32_t x0, SetGroup& g) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi16(zero, zero);
    for (int h = 0; h < 2; ++h) {
        __m128i r[kLanes];
        for (int l = 0; l < kLanes; ++l) r[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink[l] + 8 * h));
        const __m128i ab0 = _mm_unpacklo_epi16(r[0], r[1]), cd0 = _mm_unpacklo_epi16(r[2], r[3]);
        const __m128i ab1 = _mm_unpackhi_epi16(r[0], r[1]), cd1 = _mm_unpackhi_epi16(r[2], r[3]);
        // Pixels 8h + 2j and 8h + 2j + 1, four planes each.
        const __m128i pairs[4] = {_mm_unpacklo_epi32(ab0, cd0), _mm_unpackhi_epi32(ab0, cd0),
                                  _mm_unpacklo_epi32(ab1, cd1), _mm_unpackhi_epi32(ab1, cd1)};
        for (int j = 0; j < 4; ++j) {
            const __m128i a = pairs[j];
            // ink * top, below 2^20, from its low and high 16 bits.
            const __m128i low = _mm_mullo_epi16(a, lanes.tops16), high = _mm_mulhi_epu16(a, lanes.tops16);
            const __m128i full = _mm_cmpeq_epi16(a, ones);
            const __m128i exact = _mm_or_si128(full, _mm_cmpeq_epi16(a, zero));
            const __m128i fullTop = _mm_and_si128(full, lanes.tops16);
            const int i = 8 * h + 2 * j;
            g.value[i] = _mm_unpacklo_epi16(low, high);
            g.value[i + 1] = _mm_unpackhi_epi16(low, high);
            g.exact[i] = _mm_unpacklo_epi16(exact, exact);
            g.exact[i + 1] = _mm_unpackhi_epi16(exact, exact);
            g.fullTop[i] = _mm_unpacklo_epi16(fullTop, zero);
            g.fullTop[i + 1] = _mm_unpackhi_epi16(fullTop, zero);
        }
    }
    const __m128i half = _mm_set1_epi32(kHalf);
    for (int q = 0; q < 4; ++q) {
        __m128i f[kLanes];
        for (int l = 0; l < kLanes; ++l) f[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.above[l] + x0 + 4 * q));
        Transpose(f[0], f[1], f[2], f[3]);
        for (int k = 0; k < 4; ++k) g.value[4 * q + k] = _mm_add_epi32(g.value[4 * q + k], _mm_add_epi32(f[k], half));
    }
}

// times / 16, rounded towards zero as C++ divides; bias is 15 where times is negative.
inline __m128i Sixteenth(__m128i times, __m128i bias) { return _mm_srai_epi32(_mm_add_epi32(times, bias), 4); }

// Where pixel I's level goes in its plane's packed word: pixel 0 in the highest bits.
template <int Bits, int I>
constexpr int kLevelShift = Bits == 4 ? (I < 8 ? 7 - I : 15 - I) * 4 : (15 - I) * Bits;

// Pixel I of the group: its levels into words (pixels 0 .. 7 into high when Bits is 4, the
// rest or all into low), what it finishes of the row below into finished[I].
template <int Bits, int I>
inline void DiffusePixels(const Lanes& lanes, const SetGroup& g, SetCarry& carry, __m128i* finished, __m128i& high,
                          __m128i& low) {
    // The value plus kHalf, held to 0 .. top * 65535 + 65534, over 65535: the level. For v below
    // 2^21, v / 65535 = (v + 1 + (v >> 16)) >> 16.
    const __m128i v = _mm_add_epi32(g.value[I], carry.ahead);
    __m128i held = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
    const __m128i over = _mm_cmpgt_epi32(held, lanes.limits);
    held = _mm_or_si128(_mm_andnot_si128(over, held), _mm_and_si128(over, lanes.limits));
    const __m128i q =
        _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(held, _mm_set1_epi32(1)), _mm_srli_epi32(held, 16)), 16);
    // value - q * 65535; white and full ink keep their level and pass nothing on.
    __m128i error = _mm_add_epi32(_mm_sub_epi32(v, _mm_slli_epi32(q, 16)), _mm_sub_epi32(q, _mm_set1_epi32(kHalf)));
    error = _mm_andnot_si128(g.exact[I], error);
    const __m128i level = _mm_or_si128(_mm_andnot_si128(g.exact[I], q), g.fullTop[I]);
    const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(error, 31), 28);
    const __m128i twice = _mm_slli_epi32(error, 1);
    const __m128i three = _mm_add_epi32(twice, error), five = _mm_add_epi32(three, twice);
    const __m128i ahead = Sixteenth(_mm_add_epi32(five, twice), bias);
    const __m128i behind = Sixteenth(three, bias), under = Sixteenth(five, bias);
    finished[I] = _mm_add_epi32(carry.behind, behind);
    carry.behind = _mm_add_epi32(carry.under, under);
    carry.under = _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(error, ahead), behind), under);
    carry.ahead = ahead;
    const __m128i placed = _mm_slli_epi32(level, kLevelShift<Bits, I>);
    if constexpr (Bits == 4 && I < 8) {
        high = _mm_or_si128(high, placed);
    } else {
        low = _mm_or_si128(low, placed);
    }
}

template <int Bits, bool Forward, int... I>
inline void DiffuseInOrder(const Lanes& lanes, const SetGroup& g, SetCarry& carry, __m128i* finished, __m128i& high,
                           __m128i& low, std::integer_sequence<int, I...>) {
    if constexpr (Forward) {
        (DiffusePixels<Bits, I>(lanes, g, carry, finished, high, low), ...);
    } else {
        (DiffusePixels<Bits, kGroupPixels - 1 - I>(lanes, g, carry, finished, high, low), ...);
    }
}

// The packed bytes of each stored lane from its words.
template <int Bits>
inline void StoreWords(const Lanes& lanes, __m128i high, __m128i low, uint8_t* const out[kLanes]) {
    alignas(16) uint32_t highs[kLanes], lows[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    for (int l = 0; l < lanes.count; ++l) {
        uint8_t* bytes = out[l];
        if constexpr (Bits == 1) {
            bytes[0] = static_cast<uint8_t>(lows[l] >> 8);
            bytes[1] = static_cast<uint8_t>(lows[l]);
        } else {
            const uint32_t words[2] = {Bits == 4 ? highs[l] : lows[l], lows[l]};
            for (int w = 0; w < (Bits == 4 ? 2 : 1); ++w) {
                for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
            }
        }
    }
}

// What the group's pixels finished of the row below, back to plane-major: pixel i finished the
// sum behind it, at x0 + i - 1 going forward and at x0 + i + 1 going back.
template <bool Forward>
inline void StoreFinished(const Lanes& lanes, int32_t x0, __m128i* finished) {
    const int32_t shift = Forward ? -1 : 1;
    for (int q = 0; q < 4; ++q) {
        __m128i* f = finished + 4 * q;
        Transpose(f[0], f[1], f[2], f[3]);
        for (int l = 0; l < lanes.count; ++l) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.below[l] + x0 + 4 * q + shift), f[l]);
        }
    }
}

// Sixteen pixels from x0 of every lane (ink points at each lane's pixel x0), in the scan
// direction; out holds each lane's bytes.
template <int Bits, bool Forward>
void DiffuseGroups(const Lanes& lanes, const uint16_t* const ink[kLanes], int32_t x0, SetCarry& carry,
                   uint8_t* const out[kLanes]) {
    __m128i finished[kGroupPixels];
    if (ExactGroups(ink)) {
        // White and full ink print their level and pass no error: the first two pixels in scan
        // order finish the row below's open sums, the rest of it under the group gets nothing.
        for (__m128i& f : finished) f = _mm_setzero_si128();
        finished[Forward ? 0 : kGroupPixels - 1] = carry.behind;
        finished[Forward ? 1 : kGroupPixels - 2] = carry.under;
        carry = SetCarry{};
        const __m128i ones = _mm_set1_epi16(-1);
        for (int l = 0; l < lanes.count; ++l) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink[l]));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink[l] + 8));
            const auto full = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, ones), _mm_cmpeq_epi16(b, ones))));
            if (full == 0) {
                std::memset(out[l], 0, 2 * Bits);
                continue;
            }
            uint8_t levels[kGroupPixels];
            for (int i = 0; i < kGroupPixels; ++i) {
                levels[i] = static_cast<uint8_t>(lanes.top[l] & -static_cast<int32_t>((full >> i) & 1u));
            }
            PackGroupPlain<Bits>(levels, out[l]);
        }
        StoreFinished<Forward>(lanes, x0, finished);
        return;
    }
    SetGroup g;
    StartGroups(lanes, ink, x0, g);
    __m128i high = _mm_setzero_si128(), low = _mm_setzero_si128();
    DiffuseInOrder<Bits, Forward>(lanes, g, carry, finished, high, low, std::make_integer_sequence<int, kGroupPixels>{});
    StoreFinished<Forward>(lanes, x0, finished);
    StoreWords<Bits>(lanes, high, low, out);
}

template <int Bits, bool Forward>
void DiffuseRows(const Lanes& lanes, int32_t width) {
    const int32_t groups = (width + kGroupPixels - 1) / kGroupPixels;
    const int32_t whole = width / kGroupPixels;
    constexpr int32_t kGroupBytes = 2 * Bits;
    SetCarry carry;
    for (int32_t k = 0; k < groups; ++k) {
        const int32_t g = Forward ? k : groups - 1 - k;
        const int32_t x0 = g * kGroupPixels;
        if (g < whole) {
            const uint16_t* ink[kLanes];
            uint8_t* out[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                ink[l] = lanes.ink[l] + x0;
                out[l] = lanes.packed[l] + g * kGroupBytes;
            }
            DiffuseGroups<Bits, Forward>(lanes, ink, x0, carry, out);
            continue;
        }
        // The group cut at width, filled up with white, which passes no error on.
        uint16_t padded[kLanes][kGroupPixels] = {};
        uint8_t bytes[kLanes][kGroupBytes];
        const uint16_t* ink[kLanes];
        uint8_t* out[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            std::memcpy(padded[l], lanes.ink[l] + x0, static_cast<size_t>(width - x0) * sizeof(uint16_t));
            ink[l] = padded[l];
            out[l] = bytes[l];
        }
        DiffuseGroups<Bits, Forward>(lanes, ink, x0, carry, out);
        for (int l = 0; l < lanes.count; ++l) {
            std::memcpy(lanes.packed[l] + g * kGroupBytes, bytes[l], static_cast<size_t>(PackedBytes(width, Bits) - g * kGroupBytes));
        }
    }
    // The last pixel's open sums land under it and in the margin past it.
    alignas(16) int32_t behind[kLanes], under[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(behind), carry.behind);
    _mm_store_si128(reinterpret_cast<__m128i*>(under), carry.under);
    for (int l = 0; l < lanes.count; ++l) {
        if constexpr (Forward) {
            lanes.below[l][groups * kGroupPixels - 1] = behind[l];
            lanes.below[l][groups * kGroupPixels] = under[l];
        } else {
            lanes.below[l][0] = behind[l];
            lanes.below[l][-1] = under[l];
        }
    }
}

}  // namespace

void DiffusePackedRows(Halftoner* const halftoners[], const uint16_t* const ink[], int count, int32_t width, int32_t y,
                       int bitsPerPixel, uint8_t* const packed[]) {
    Lanes lanes;
    lanes.count = count;
    alignas(16) int16_t tops16[8];
    alignas(16) int32_t tops[kLanes], limits[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        const int from = l < count ? l : 0;
        Halftoner& h = *halftoners[from];
        lanes.ink[l] = ink[from];
        lanes.above[l] = h.error.data() + 1;  // slot 0 is the margin left of pixel 0
        lanes.below[l] = h.nextError.data() + 1;
        lanes.packed[l] = packed[from];
        tops[l] = lanes.top[l] = h.levelCount - 1;
        tops16[l] = tops16[l + kLanes] = static_cast<int16_t>(tops[l]);
        limits[l] = tops[l] * kStep + kStep - 1;
    }
    lanes.tops16 = _mm_load_si128(reinterpret_cast<const __m128i*>(tops16));
    lanes.limits = _mm_load_si128(reinterpret_cast<const __m128i*>(limits));
    const bool forward = (y & 1) == 0;
    switch (bitsPerPixel) {
        case 1: forward ? DiffuseRows<1, true>(lanes, width) : DiffuseRows<1, false>(lanes, width); break;
        case 2: forward ? DiffuseRows<2, true>(lanes, width) : DiffuseRows<2, false>(lanes, width); break;
        default: forward ? DiffuseRows<4, true>(lanes, width) : DiffuseRows<4, false>(lanes, width); break;
    }
    for (int l = 0; l < count; ++l) {
        halftoners[l]->error.swap(halftoners[l]->nextError);
        halftoners[l]->errorClear = false;
    }
}

}  // namespace bandjet::print

#endif
