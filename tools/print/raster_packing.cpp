// Packing levels at 1, 2 or 4 bits per pixel and finding the inked window.
#include "print/raster_packing.h"

#include <cstring>

namespace bandjet::print {

void PackLevels(const uint8_t* levels, int32_t width, int bitsPerPixel, uint8_t* packed) {
    const int perByte = 8 / bitsPerPixel;
    const int32_t bytes = PackedBytes(width, bitsPerPixel);
    std::memset(packed, 0, static_cast<size_t>(bytes));
    const auto mask = static_cast<uint8_t>((1 << bitsPerPixel) - 1);
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t level = levels[x] & mask;
        if (level == 0) continue;
        const int shift = 8 - bitsPerPixel * (x % perByte + 1);
        packed[x / perByte] = static_cast<uint8_t>(packed[x / perByte] | (level << shift));
    }
}

bool FindInkWindow(const uint8_t* levels, int32_t width, int32_t* left, int32_t* right) {
    int32_t first = 0;
    while (first < width && levels[first] == 0) ++first;
    if (first == width) {
        *left = width;
        *right = 0;
        return false;
    }
    int32_t last = width - 1;
    while (levels[last] == 0) --last;
    *left = first;
    *right = width - 1 - last;
    return true;
}

}  // namespace bandjet::print
