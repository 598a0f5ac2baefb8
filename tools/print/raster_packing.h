// Levels to packed raster data, and the inked window of a line.
#pragma once

#include <cstdint>

namespace bandjet::print {

// Bytes that hold width pixels at the given bits per pixel.
constexpr int32_t PackedBytes(int32_t width, int bitsPerPixel) {
    return (width * bitsPerPixel + 7) / 8;
}

// Packs levels most significant bits first; the last byte's unused pixels are zero.
void PackLevels(const uint8_t* levels, int32_t width, int bitsPerPixel, uint8_t* packed);

// The window of inked pixels as a RasterPlane carries it: left blank pixels, right blank
// pixels. Returns false (left = width, right = 0) when no pixel is inked.
bool FindInkWindow(const uint8_t* levels, int32_t width, int32_t* left, int32_t* right);

}  // namespace bandjet::print
