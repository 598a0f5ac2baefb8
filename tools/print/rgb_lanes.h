// Eight 16-bit RGB pixels, as rows hold them (red, green, blue, red, ...), split into one
// register of 32-bit lanes per channel with byte shuffles: cheaper than gathering them.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace bandjet::print {

// The byte shuffles that take one channel of eight pixels (24 samples in three registers of
// eight) out of each register, into its place among the eight.
struct RgbShuffles {
    int8_t bytes[3][3][16];  // [channel][register][byte]
};

constexpr RgbShuffles MakeRgbShuffles() {
    RgbShuffles s{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int from = 0; from < 3; ++from) {
            for (int out = 0; out < 8; ++out) {
                const int sample = 3 * out + channel;
                const bool here = sample / 8 == from;
                s.bytes[channel][from][2 * out] = static_cast<int8_t>(here ? 2 * (sample % 8) : -128);
                s.bytes[channel][from][2 * out + 1] = static_cast<int8_t>(here ? 2 * (sample % 8) + 1 : -128);
            }
        }
    }
    return s;
}

inline constexpr RgbShuffles kRgbShuffles = MakeRgbShuffles();

// Channel 0 (red), 1 or 2 of the eight pixels at samples.
__attribute__((target("avx2"))) inline __m256i RgbChannel8(const uint16_t* samples, int channel) {
    __m128i gathered = _mm_setzero_si128();
    for (int from = 0; from < 3; ++from) {
        const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * from));
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRgbShuffles.bytes[channel][from]));
        gathered = _mm_or_si128(gathered, _mm_shuffle_epi8(part, shuffle));
    }
    return _mm256_cvtepu16_epi32(gathered);
}

}  // namespace bandjet::print

#endif
