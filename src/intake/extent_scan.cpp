// Inked-extent scans over packed line data, most significant bits first.
#include "intake/extent_scan.h"

#include <cstring>

#include "platform/cpu_features.h"

namespace bandjet {
namespace {

// The value of pixel p at b bits per pixel, q pixels per byte.
inline unsigned PixelValue(const uint8_t* data, int32_t p, int32_t b, int32_t q) {
    const int32_t shift = 8 - b * (p % q + 1);
    return (data[p / q] >> shift) & ((1u << b) - 1u);
}

#if defined(__SSE2__)
// Whether 64 bytes at p are all zero.
inline bool ZeroBlock64(const uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// Bit i set where byte i of the 16 at p is non-zero.
inline unsigned NonZeroMask16(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xFFFFu;
}

#if defined(__GNUC__)
// 128 bytes a step where the CPU has AVX2; the caller asks the CPU first.
__attribute__((target("avx2"))) inline bool ZeroBlock128(const uint8_t* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    return _mm256_testz_si256(any, any) != 0;
}

// Bit i set where byte i of the 32 at p is non-zero.
__attribute__((target("avx2"))) inline uint32_t NonZeroMask32(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// As FirstNonZeroByte, for at least 32 bytes.
__attribute__((target("avx2"))) int32_t FirstNonZeroAvx2(const uint8_t* data, int32_t from, int32_t to) {
    const int32_t start = from;
    while (from + 128 <= to && ZeroBlock128(data + from)) from += 128;
    // Past the whole blocks, a blank stretch ends with one more: the last 128 bytes, overlapping
    // those already known to be zero.
    if (from + 128 > to && to - start >= 128 && ZeroBlock128(data + to - 128)) return to;
    for (; from + 32 <= to; from += 32) {
        const uint32_t inked = NonZeroMask32(data + from);
        if (inked != 0) return from + __builtin_ctz(inked);
    }
    // The last 32 bytes once more; those before from are already known to be zero.
    const uint32_t inked = NonZeroMask32(data + to - 32);
    return inked != 0 ? to - 32 + __builtin_ctz(inked) : to;
}

// As LastNonZeroByte, for at least 32 bytes before end.
__attribute__((target("avx2"))) int32_t LastNonZeroAvx2(const uint8_t* data, int32_t from, int32_t end) {
    while (end - 128 >= from && ZeroBlock128(data + end - 128)) end -= 128;
    for (; end - 32 >= from; end -= 32) {
        const uint32_t inked = NonZeroMask32(data + end - 32);
        if (inked != 0) return end - 32 + 31 - __builtin_clz(inked);
    }
    const uint32_t inked = NonZeroMask32(data + from);
    return inked != 0 ? from + 31 - __builtin_clz(inked) : from - 1;
}
#define BANDJET_SCANS_AVX2 1
#endif
#endif

}  // namespace

// The margins and blank lines are mostly zero, so whole blocks are tested at once: 64 bytes with
// SSE2 and then 16 to find the byte, or 128 and then 32 where the CPU has AVX2.
int32_t FirstNonZeroByte(const uint8_t* data, int32_t from, int32_t to) {
#if defined(__SSE2__)
    if (to - from >= 16) {
#if defined(BANDJET_SCANS_AVX2)
        if (to - from >= 32 && CpuHasAvx2()) return FirstNonZeroAvx2(data, from, to);
#endif
        while (from + 64 <= to && ZeroBlock64(data + from)) from += 64;
        for (; from + 16 <= to; from += 16) {
            const unsigned inked = NonZeroMask16(data + from);
            if (inked != 0) return from + __builtin_ctz(inked);
        }
        // The last 16 bytes once more; those before from are already known to be zero.
        const unsigned inked = NonZeroMask16(data + to - 16);
        return inked != 0 ? to - 16 + __builtin_ctz(inked) : to;
    }
#else
    while (from + 8 <= to) {
        uint64_t word;
        std::memcpy(&word, data + from, sizeof word);
        if (word != 0) break;
        from += 8;
    }
#endif
    while (from < to && data[from] == 0) ++from;
    return from;
}

int32_t LastNonZeroByte(const uint8_t* data, int32_t from, int32_t to) {
    int32_t end = to + 1;
#if defined(__SSE2__)
    if (end - from >= 16) {
#if defined(BANDJET_SCANS_AVX2)
        if (end - from >= 32 && CpuHasAvx2()) return LastNonZeroAvx2(data, from, end);
#endif
        while (end - 64 >= from && ZeroBlock64(data + end - 64)) end -= 64;
        for (; end - 16 >= from; end -= 16) {
            const unsigned inked = NonZeroMask16(data + end - 16);
            if (inked != 0) return end - 16 + 31 - __builtin_clz(inked);
        }
        // The first 16 bytes once more; those from end on are already known to be zero.
        const unsigned inked = NonZeroMask16(data + from);
        return inked != 0 ? from + 31 - __builtin_clz(inked) : from - 1;
    }
#else
    while (end - 8 >= from) {
        uint64_t word;
        std::memcpy(&word, data + end - 8, sizeof word);
        if (word != 0) break;
        end -= 8;
    }
#endif
    while (end > from && data[end - 1] == 0) --end;
    return end - 1;
}


namespace {

// The search at b bits per pixel, known when compiled, so pixel and byte indexes are shifts.
// The window is already checked and not empty.
template <int32_t b>
void FindInkedPixelsAt(const uint8_t* data, int16_t* start, int16_t* count) {
    constexpr int32_t q = 8 / b;
    const int32_t s = *start;
    const int32_t end = s + *count;

    // Forward to the first inked pixel: pixel by pixel inside partial bytes, whole zero bytes at once.
    int32_t p = s;
    bool found = false;
    for (; p < end && p % q != 0; ++p) {
        if (PixelValue(data, p, b, q) != 0) {
            found = true;
            break;
        }
    }
    if (!found && p < end) {
        // Bytes p / q .. end / q - 1 lie wholly inside the window; the skip stops at a non-zero
        // one or at the byte that holds the end, and the pixel test finishes in that byte.
        p = FirstNonZeroByte(data, p / q, end / q) * q;
        while (p < end && PixelValue(data, p, b, q) == 0) ++p;
        found = p < end;
    }
    if (!found) {
        *count = 0;
        return;
    }

    // Backward to the last inked pixel; it exists, at the latest at p.
    int32_t e = end;
    found = false;
    for (; e % q != 0; --e) {
        if (PixelValue(data, e - 1, b, q) != 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        e = (LastNonZeroByte(data, p / q, e / q - 1) + 1) * q;
        while (PixelValue(data, e - 1, b, q) == 0) --e;
    }
    *start = static_cast<int16_t>(p);
    *count = static_cast<int16_t>(e - p);
}

}  // namespace

int16_t FindInkedPixels(const uint8_t* data, int16_t bitsPerPixel, int16_t* start, int16_t* count) {
    if (data == nullptr || start == nullptr || count == nullptr) return -1;
    if (bitsPerPixel <= 0 || 8 % bitsPerPixel != 0) return -1;
    const int32_t s = *start;
    const int32_t n = *count;
    if (s < 0 || n < 0 || static_cast<int16_t>(s + n) < 0) return -1;
    if (n == 0) return 0;
    switch (bitsPerPixel) {
        case 1: FindInkedPixelsAt<1>(data, start, count); break;
        case 2: FindInkedPixelsAt<2>(data, start, count); break;
        case 4: FindInkedPixelsAt<4>(data, start, count); break;
        default: FindInkedPixelsAt<8>(data, start, count); break;
    }
    return 0;
}

int16_t FindInkedBytes(const uint8_t* data, int16_t bitsPerPixel, int16_t* start, int16_t* count,
                       uint8_t edge[2]) {
    if (data == nullptr || start == nullptr || count == nullptr || edge == nullptr) return -1;
    edge[0] = 0;
    edge[1] = 0;
    if (FindInkedPixels(data, bitsPerPixel, start, count) != 0) return -1;
    if (*count == 0) {
        *start = 0;
        return 0;
    }
    const int32_t b = bitsPerPixel;
    const int32_t byteShift = b == 1 ? 3 : b == 2 ? 2 : b == 4 ? 1 : 0;  // pixel index to byte index
    const int32_t inByte = (1 << byteShift) - 1;                         // pixel index within its byte
    const int32_t first = *start;
    const int32_t end = first + *count;
    int32_t bytes = (end >> byteShift) - (first >> byteShift) - 1;
    *start = static_cast<int16_t>(first >> byteShift);

    edge[0] = data[first >> byteShift];
    if ((first & inByte) != 0) edge[0] = static_cast<uint8_t>(edge[0] & (0xFF >> ((first & inByte) * b)));
    if ((end & inByte) != 0) edge[1] = static_cast<uint8_t>(data[end >> byteShift] & (0xFF << (8 - (end & inByte) * b)));
    if (bytes < 0) {
        // First and last inked pixel share a byte: merge the two masks.
        bytes = 0;
        edge[0] = static_cast<uint8_t>(edge[0] & edge[1]);
        edge[1] = 0;
    }
    *count = static_cast<int16_t>(bytes);
    return 0;
}

int16_t ScanByteExtent(const uint8_t* data, int32_t first, int32_t last, int32_t* firstByte,
                       int32_t* lastByte) {
    *firstByte = 0;
    *lastByte = 0;
    if (first > last) return kLineBlank;
    const int32_t inkedFirst = FirstNonZeroByte(data, first, last + 1);
    if (inkedFirst > last) return kLineBlank;
    *firstByte = inkedFirst;
    *lastByte = LastNonZeroByte(data, inkedFirst, last);
    return kLineInked;
}

int16_t ScanWindowExtent(const LineWindow& window, int16_t shift, int32_t* firstByte,
                         int32_t* lastByte) {
    *firstByte = 0;
    *lastByte = 0;
    if (window.data == nullptr || window.left == window.width) return kLineBlank;
    const int32_t first = static_cast<int32_t>(window.left) >> shift;
    const int32_t last = (static_cast<int32_t>(window.width) - window.right - 1) >> shift;
    return ScanByteExtent(window.data, first, last, firstByte, lastByte);
}

}  // namespace bandjet
