// Inked-extent scans over packed line data, most significant bits first.
#include "intake/extent_scan.h"

#include <cstring>

namespace bandjet {
namespace {

// The value of pixel p at b bits per pixel, q pixels per byte.
inline unsigned PixelValue(const uint8_t* data, int32_t p, int32_t b, int32_t q) {
    const int32_t shift = 8 - b * (p % q + 1);
    return (data[p / q] >> shift) & ((1u << b) - 1u);
}

// Index of the first non-zero byte in [from, to), or to when there is none. Eight bytes at a
// time over the margins, which are mostly zero.
inline int32_t FirstNonZeroByte(const uint8_t* data, int32_t from, int32_t to) {
    while (from + 8 <= to) {
        uint64_t word;
        std::memcpy(&word, data + from, sizeof word);
        if (word != 0) break;
        from += 8;
    }
    while (from < to && data[from] == 0) ++from;
    return from;
}

// Index of the last non-zero byte in [from, to], or from - 1 when there is none.
inline int32_t LastNonZeroByte(const uint8_t* data, int32_t from, int32_t to) {
    while (to - 8 >= from - 1) {
        uint64_t word;
        std::memcpy(&word, data + to - 7, sizeof word);
        if (word != 0) break;
        to -= 8;
    }
    while (to >= from && data[to] == 0) --to;
    return to;
}

}  // namespace

int16_t FindInkedPixels(const uint8_t* data, int16_t bitsPerPixel, int16_t* start, int16_t* count) {
    if (data == nullptr || start == nullptr || count == nullptr) return -1;
    if (bitsPerPixel <= 0 || 8 % bitsPerPixel != 0) return -1;
    const int32_t s = *start;
    const int32_t n = *count;
    if (s < 0 || n < 0 || static_cast<int16_t>(s + n) < 0) return -1;
    if (n == 0) return 0;

    const int32_t b = bitsPerPixel;
    const int32_t q = 8 / b;
    const int32_t end = s + n;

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
        return 0;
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
    const int32_t q = 8 / b;
    const int32_t first = *start;
    const int32_t end = first + *count;
    int32_t bytes = end / q - first / q - 1;
    *start = static_cast<int16_t>(first / q);

    edge[0] = data[first / q];
    if (first % q != 0) edge[0] = static_cast<uint8_t>(edge[0] & (0xFF >> ((first % q) * b)));
    if (end % q != 0) edge[1] = static_cast<uint8_t>(data[end / q] & (0xFF << (8 - (end % q) * b)));
    if (bytes < 0) {
        // First and last inked pixel share a byte: merge the two masks.
        bytes = 0;
        edge[0] = static_cast<uint8_t>(edge[0] & edge[1]);
        edge[1] = 0;
    }
    *count = static_cast<int16_t>(bytes);
    return 0;
}

int16_t ScanWindowExtent(const LineWindow& window, int16_t shift, int32_t* firstByte,
                         int32_t* lastByte) {
    *firstByte = 0;
    *lastByte = 0;
    if (window.data == nullptr || window.left == window.width) return 1;
    const int32_t first = static_cast<int32_t>(window.left) >> shift;
    const int32_t last = (static_cast<int32_t>(window.width) - window.right - 1) >> shift;
    if (first > last) return 1;
    const int32_t inkedFirst = FirstNonZeroByte(window.data, first, last + 1);
    if (inkedFirst > last) return 1;
    *firstByte = inkedFirst;
    *lastByte = LastNonZeroByte(window.data, inkedFirst, last);
    return -2;
}

}  // namespace bandjet
