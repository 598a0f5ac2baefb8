// Ordered dithering against the 8 x 8 Bayer matrix, sixteen pixels a step, packed as it goes.
//
// A pixel of ink a at top = levelCount - 1 has the value a * top in level steps of 65535: its
// whole steps are its base level, and it rounds up one when the remainder passes the cell's
// threshold t, (m + 0.5) / 64 of a step. That is the level (a * top + 65534 - t) / 65535, which
// the vector loops find on 16-bit lanes: with v = a * top + 65534 - t split into high and low
// halves, v / 65535 = high + (low + high + 1 >= 65536) for every v below 2^21.
#include <algorithm>
#include <cstring>

#include "print/halftone_kernels.h"
#include "print/packing_kernels.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace bandjet::print {
namespace {

constexpr uint32_t kStep = 65535;

constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// What each cell of row y adds before the division: 65534 - t.
struct RowOffsets {
    uint16_t value[8];
};

RowOffsets OffsetsOfRow(int32_t y) {
    RowOffsets offsets;
    for (int i = 0; i < 8; ++i) {
        const uint32_t threshold = (2u * kBayer[y & 7][i] + 1u) * kStep / 128u;
        offsets.value[i] = static_cast<uint16_t>(kStep - 1 - threshold);
    }
    return offsets;
}

// Each Run function dithers count whole groups from ink into packed.
template <int Bits>
void RunPlain(const uint16_t* ink, int32_t count, uint32_t top, const RowOffsets& offsets, uint8_t* packed) {
    for (int32_t g = 0; g < count; ++g, ink += kGroupPixels, packed += 2 * Bits) {
        uint8_t levels[kGroupPixels];
        for (int i = 0; i < kGroupPixels; ++i) {
            levels[i] = static_cast<uint8_t>((uint32_t{ink[i]} * top + offsets.value[i & 7]) / kStep);
        }
        PackGroupPlain<Bits>(levels, packed);
    }
}

#if defined(__SSE2__)
template <int Bits>
void RunSse2(const uint16_t* ink, int32_t count, uint32_t top, const RowOffsets& offsets, uint8_t* packed) {
    const __m128i tops = _mm_set1_epi16(static_cast<short>(top));
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets.value));
    for (int32_t g = 0; g < count; ++g, ink += kGroupPixels, packed += 2 * Bits) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + 8));
        PackGroupSse2<Bits>(_mm_packus_epi16(RoundedLevelsSse2(a, tops, lanes), RoundedLevelsSse2(b, tops, lanes)),
                            packed);
    }
}
#endif

#if defined(__SSE2__) && defined(__GNUC__) && !defined(_WIN32)
#define BANDJET_ORDERED_AVX2 1
__attribute__((target("avx2"))) inline __m256i GreaterUnsignedAvx2(__m256i a, __m256i b) {
    const __m256i sign = _mm256_set1_epi16(static_cast<short>(0x8000));
    return _mm256_cmpgt_epi16(_mm256_xor_si256(a, sign), _mm256_xor_si256(b, sign));
}

// Sixteen pixels in one register, the steps of RoundedLevelsSse2.
template <int Bits>
__attribute__((target("avx2"))) void RunAvx2(const uint16_t* ink, int32_t count, uint32_t top,
                                             const RowOffsets& offsets, uint8_t* packed) {
    const __m256i tops = _mm256_set1_epi16(static_cast<short>(top));
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets.value));
    const __m256i lanes = _mm256_broadcastsi128_si256(half);
    const __m256i limitBase = _mm256_set1_epi16(static_cast<short>(kStep - 1));
    for (int32_t g = 0; g < count; ++g, ink += kGroupPixels, packed += 2 * Bits) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ink));
        const __m256i low = _mm256_add_epi16(_mm256_mullo_epi16(a, tops), lanes);
        const __m256i high = _mm256_sub_epi16(_mm256_mulhi_epu16(a, tops), GreaterUnsignedAvx2(lanes, low));
        const __m256i levels = _mm256_sub_epi16(high, GreaterUnsignedAvx2(low, _mm256_sub_epi16(limitBase, high)));
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(levels), _mm256_extracti128_si256(levels, 1));
        PackGroupSse2<Bits>(bytes, packed);
    }
}
#endif

template <int Bits>
void Run(HalftoneKernel kernel, const uint16_t* ink, int32_t count, uint32_t top, const RowOffsets& offsets,
         uint8_t* packed) {
#if defined(BANDJET_ORDERED_AVX2)
    if (kernel == HalftoneKernel::Avx2) return RunAvx2<Bits>(ink, count, top, offsets, packed);
#endif
#if defined(__SSE2__)
    if (kernel != HalftoneKernel::Portable) return RunSse2<Bits>(ink, count, top, offsets, packed);
#endif
    (void)kernel;
    RunPlain<Bits>(ink, count, top, offsets, packed);
}

// The groups first .. last; the one cut at width runs on a copy filled up with white.
template <int Bits>
void Groups(const Halftoner& h, const uint16_t* ink, int32_t width, int32_t y, int32_t first, int32_t last,
            uint8_t* packed) {
    const auto top = static_cast<uint32_t>(h.levelCount - 1);
    const RowOffsets offsets = OffsetsOfRow(y);
    const int32_t whole = std::min(last + 1, width / kGroupPixels);
    if (whole > first) {
        Run<Bits>(h.kernel, ink + first * kGroupPixels, whole - first, top, offsets, packed + first * 2 * Bits);
    }
    if (whole <= last) {
        uint16_t padded[kGroupPixels] = {};
        uint8_t bytes[2 * Bits];
        const int32_t x0 = last * kGroupPixels;
        std::memcpy(padded, ink + x0, static_cast<size_t>(width - x0) * sizeof(uint16_t));
        Run<Bits>(h.kernel, padded, 1, top, offsets, bytes);
        std::memcpy(packed + last * 2 * Bits, bytes, static_cast<size_t>(PackedBytes(width, Bits) - last * 2 * Bits));
    }
}

}  // namespace

void OrderedPackedGroups(const Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, int bitsPerPixel,
                         int32_t first, int32_t last, uint8_t* packed) {
    switch (bitsPerPixel) {
        case 1: Groups<1>(halftoner, ink, width, y, first, last, packed); break;
        case 2: Groups<2>(halftoner, ink, width, y, first, last, packed); break;
        default: Groups<4>(halftoner, ink, width, y, first, last, packed); break;
    }
}

}  // namespace bandjet::print
