// Scans of packed line data for the inked extent of a window.
#pragma once

#include <cstdint>

#include "context/output_context.h"

namespace bandjet {

// Narrows the pixel window {start, count} to its first..last inked pixel; count 0 when it holds
// none. -1 refuses (null data, bits per pixel not dividing 8, negative or overflowing window).
int16_t FindInkedPixels(const uint8_t* data, int16_t bitsPerPixel, int16_t* start, int16_t* count);

// As FindInkedPixels, in bytes: start = byte of the first inked pixel, count = whole bytes after
// it inside the span, edge[0]/edge[1] = the first and last byte with pixels outside the span cleared.
int16_t FindInkedBytes(const uint8_t* data, int16_t bitsPerPixel, int16_t* start, int16_t* count,
                       uint8_t edge[2]);

// Whole-byte scan of bytes first..last: kLineBlank with both bytes 0 when none is non-zero (or
// first > last), else kLineInked with the first and last non-zero byte.
int16_t ScanByteExtent(const uint8_t* data, int32_t first, int32_t last, int32_t* firstByte,
                       int32_t* lastByte);

// Whole-byte scan of a window: kLineBlank, or kLineInked with the first and last non-zero byte.
int16_t ScanWindowExtent(const LineWindow& window, int16_t shift, int32_t* firstByte,
                         int32_t* lastByte);

// Index of the first non-zero byte in [from, to), or to when there is none.
int32_t FirstNonZeroByte(const uint8_t* data, int32_t from, int32_t to);

// Index of the last non-zero byte in [from, to], or from - 1 when there is none.
int32_t LastNonZeroByte(const uint8_t* data, int32_t from, int32_t to);

}  // namespace bandjet
