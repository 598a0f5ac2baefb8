// Halftoning: ink amounts of one plane's row to the plane's levels 0 .. levelCount - 1.
//
// Error diffusion (the default) spreads each pixel's quantisation error over its unvisited
// neighbours with the Floyd-Steinberg weights, in serpentine order. Paper white and full ink are
// kept exact and pass no error on, so margins stay free of stray dots and solids stay solid.
// Ordered dithering compares against an 8 x 8 Bayer matrix: faster, with a regular pattern.
// Everything is integer arithmetic, so every build prints the same dots.
#pragma once

#include <cstdint>
#include <vector>

namespace bandjet::print {

enum class Dither { Diffusion, Ordered };

struct Halftoner {
    Dither method = Dither::Diffusion;
    int levelCount = 2;
    std::vector<int32_t> error;      // errors carried into the current row, one slot of margin each side
    std::vector<int32_t> nextError;  // errors gathered for the row below
};

Halftoner MakeHalftoner(Dither method, int levelCount, int32_t width);

// Halftones row y (its number on the page decides the scan direction and the matrix row).
void HalftoneRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, uint8_t* levels);

}  // namespace bandjet::print
