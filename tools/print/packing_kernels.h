// The small pieces the packer and the halftoners share: sixteen levels packed at 1, 2 or 4 bits
// per pixel (with SSE2 where it is built for, and plain code everywhere), and scans for the
// first and last non-zero byte of a stretch.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bandjet::print {

// Pixels a group holds: the halftoners work and pack sixteen pixels at a time, which fill whole
// bytes at every depth (2, 4 or 8 of them).
inline constexpr int32_t kGroupPixels = 16;

// Each byte with its bits in reverse order: a movemask gathers pixel 0 into the lowest bit, and
// the stream wants it in the highest.
struct ReversedBytes {
    uint8_t value[256];
};

constexpr ReversedBytes MakeReversedBytes() {
    ReversedBytes table{};
    for (int b = 0; b < 256; ++b) {
        int reversed = 0;
        for (int i = 0; i < 8; ++i) reversed |= ((b >> i) & 1) << (7 - i);
        table.value[b] = static_cast<uint8_t>(reversed);
    }
    return table;
}

inline constexpr ReversedBytes kReversedBytes = MakeReversedBytes();

// Sixteen levels, already below 1 << bits, packed most significant bits first into
// 2 * bits bytes.
template <int Bits>
inline void PackGroupPlain(const uint8_t* levels, uint8_t* out) {
    uint64_t word = 0;
    for (int i = 0; i < kGroupPixels; ++i) word = (word << Bits) | levels[i];
    for (int b = 2 * Bits - 1; b >= 0; --b) {
        out[b] = static_cast<uint8_t>(word);
        word >>= 8;
    }
}

#if defined(__SSE2__)
// Each pair of bytes (a, b) of v joined into the byte a << shift | b, eight of them in the low
// half of the result.
inline __m128i JoinBytePairs(__m128i v, int shift) {
    const __m128i low = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    const __m128i joined = _mm_or_si128(_mm_sll_epi16(low, _mm_cvtsi32_si128(shift)), _mm_srli_epi16(v, 8));
    return _mm_packus_epi16(joined, _mm_setzero_si128());
}

// Unsigned a > b on 16-bit lanes, which SSE2 compares only signed; true is -1.
inline __m128i GreaterUnsigned(__m128i a, __m128i b) {
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    return _mm_cmpgt_epi16(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
}

// (ink * top + offset) / 65535 on 16-bit lanes, for top below 16 and offset below 65535: with
// v = ink * top + offset split into high and low halves, v / 65535 = high + (low + high + 1 >=
// 65536) for every v below 2^21.
inline __m128i RoundedLevelsSse2(__m128i ink, __m128i top, __m128i offset) {
    const __m128i low = _mm_add_epi16(_mm_mullo_epi16(ink, top), offset);
    // A carry out of the low half shows as a sum below what was added.
    const __m128i high = _mm_sub_epi16(_mm_mulhi_epu16(ink, top), GreaterUnsigned(offset, low));
    const __m128i limit = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(65534)), high);
    return _mm_sub_epi16(high, GreaterUnsigned(low, limit));
}

// Sixteen level bytes, already below 1 << bits, packed most significant bits first into
// 2 * bits bytes.
template <int Bits>
inline void PackGroupSse2(__m128i levels, uint8_t* out) {
    if constexpr (Bits == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), JoinBytePairs(levels, 4));
    } else if constexpr (Bits == 2) {
        const int32_t word = _mm_cvtsi128_si32(JoinBytePairs(JoinBytePairs(levels, 2), 4));
        std::memcpy(out, &word, 4);
    } else {
        const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(levels, 7)));
        out[0] = kReversedBytes.value[bits & 0xFFu];
        out[1] = kReversedBytes.value[bits >> 8];
    }
}
#endif

// The first byte of data[from, to) that is not zero, or to.
inline int32_t FirstNonZeroByte(const uint8_t* data, int32_t from, int32_t to) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; from + 16 <= to; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        if (zeros != 0xFFFFu) return from + __builtin_ctz(~zeros & 0xFFFFu);
    }
#else
    for (; from + 8 <= to; from += 8) {
        uint64_t word;
        std::memcpy(&word, data + from, sizeof word);
        if (word != 0) break;
    }
#endif
    while (from < to && data[from] == 0) ++from;
    return from;
}

// The last byte of data[from, to) that is not zero, or from - 1.
inline int32_t LastNonZeroByte(const uint8_t* data, int32_t from, int32_t to) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; to - 16 >= from; to -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + to - 16));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        if (zeros != 0xFFFFu) return to - 16 + 31 - __builtin_clz(~zeros & 0xFFFFu);
    }
#else
    for (; to - 8 >= from; to -= 8) {
        uint64_t word;
        std::memcpy(&word, data + to - 8, sizeof word);
        if (word != 0) break;
    }
#endif
    while (to > from && data[to - 1] == 0) --to;
    return to - 1;
}

}  // namespace bandjet::print
