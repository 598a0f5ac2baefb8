// Levels to packed raster data, and the inked window of a line.
#pragma once

#include <cstdint>

namespace bandjet::print {

// Bytes that hold width pixels at the given bits per pixel.
constexpr int32_t PackedBytes(int32_t width, int bitsPerPixel) {
    return (width * bitsPerPixel + 7) / 8;
}

// The window of inked pixels as a RasterPlane carries it: left blank pixels, right blank pixels.
// A line without ink has left = width and right = 0.
struct InkWindow {
    bool inked = false;
    int32_t left = 0;
    int32_t right = 0;
};

// Packs levels most significant bits first; the last byte's unused pixels are zero. Each level
// keeps its low bitsPerPixel bits.
void PackLevels(const uint8_t* levels, int32_t width, int bitsPerPixel, uint8_t* packed);

// The window of inked pixels of a line of levels. Returns false (left = width, right = 0) when no
// pixel is inked.
bool FindInkWindow(const uint8_t* levels, int32_t width, int32_t* left, int32_t* right);

// The same window found on packed bytes, whose last byte's unused pixels are zero.
InkWindow FindPackedInkWindow(const uint8_t* packed, int32_t width, int bitsPerPixel);

// Packed pixels placed offset pixels into a line: writes PackedBytes(offset + width) bytes, the
// offset blank, then the width pixels of source, the last byte's unused pixels cleared (whatever
// the source's last byte holds past its width).
void PlacePackedPixels(const uint8_t* source, int32_t width, int32_t offset, int bitsPerPixel, uint8_t* packed);

}  // namespace bandjet::print
