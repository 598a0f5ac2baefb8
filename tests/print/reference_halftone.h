// The plain halftoner and packer, a pixel at a time: the oracle the print library's fast
// kernels are held to byte for byte, and the reference the halftone benchmark measures against.
#pragma once

#include <cstdint>
#include <vector>

#include "print/halftone.h"

namespace bandjet::print::reference {

struct Halftoner {
    Dither method = Dither::Diffusion;
    int levelCount = 2;
    std::vector<int32_t> error;      // errors carried into the current row, one slot of margin each side
    std::vector<int32_t> nextError;  // errors gathered for the row below
};

Halftoner MakeHalftoner(Dither method, int levelCount, int32_t width);

// Halftones row y (its number on the page decides the scan direction and the matrix row) to one
// level byte per pixel.
void HalftoneRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, uint8_t* levels);

// Packs levels most significant bits first; the last byte's unused pixels are zero.
void PackLevels(const uint8_t* levels, int32_t width, int bitsPerPixel, uint8_t* packed);

// Left and right blank pixels of a line of levels; false (left = width, right = 0) without ink.
bool FindInkWindow(const uint8_t* levels, int32_t width, int32_t* left, int32_t* right);

}  // namespace bandjet::print::reference
