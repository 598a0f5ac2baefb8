// Halftoning: ink amounts of one plane's row to the plane's levels 0 .. levelCount - 1, packed
// straight into the plane's raster bytes.
//
// Error diffusion (the default) spreads each pixel's quantisation error over its unvisited
// neighbours with the Floyd-Steinberg weights, in serpentine order. Paper white and full ink are
// kept exact and pass no error on, so margins stay free of stray dots and solids stay solid.
// Ordered dithering compares against an 8 x 8 Bayer matrix: faster, with a regular pattern.
// Everything is integer arithmetic, so every build and every instruction set prints the same dots.
#pragma once

#include <cstdint>
#include <vector>

#include "print/raster_packing.h"

namespace bandjet::print {

enum class Dither { Diffusion, Ordered };

// The instructions a halftoner's loops use. MakeHalftoner picks the best the CPU has; every
// choice prints the same bytes.
enum class HalftoneKernel { Portable, Sse2, Avx2 };

// "portable", "SSE2" or "AVX2", for the benchmark's and the tests' reports.
constexpr const char* HalftoneKernelName(HalftoneKernel kernel) {
    switch (kernel) {
        case HalftoneKernel::Portable: return "portable";
        case HalftoneKernel::Sse2: return "SSE2";
        case HalftoneKernel::Avx2: return "AVX2";
    }
    return "?";
}

// One plane's halftoning state; planes share nothing, so each may run on its own thread.
struct Halftoner {
    Dither method = Dither::Diffusion;
    int levelCount = 2;
    int32_t width = 0;
    HalftoneKernel kernel = HalftoneKernel::Portable;
    // Diffusion: the errors carried into the current row and those gathered for the row below,
    // one slot of margin left of pixel 0 and up to a group of pixels' margin past the last.
    std::vector<int32_t> error;
    std::vector<int32_t> nextError;
    bool errorClear = true;  // error holds zeros only (the row above had no ink)
};

// The best kernel this CPU runs: AVX2 where it has it, SSE2 on every other x86-64, portable code
// elsewhere.
HalftoneKernel BestHalftoneKernel();

// Whether this build and CPU can run the kernel.
bool KernelAvailable(HalftoneKernel kernel);

// A halftoner for rows of up to width pixels.
Halftoner MakeHalftoner(Dither method, int levelCount, int32_t width);

// Halftones row y (its number on the page decides the scan direction and the matrix row) and
// packs its levels at bitsPerPixel (1, 2 or 4; the level count must fit it) into
// PackedBytes(width, bitsPerPixel) bytes. The window tells where the ink lies; a row without ink
// leaves packed untouched.
void HalftonePackedRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, int bitsPerPixel,
                       uint8_t* packed, InkWindow* window);

// The most planes HalftonePackedRows takes at once.
inline constexpr int kPlaneSetSize = 4;

// Halftones row y of count planes (at most kPlaneSetSize, all at bitsPerPixel) as
// HalftonePackedRow does each one, with the same bytes and windows. Error diffusion on a SIMD
// kernel runs the planes with ink side by side in one pass, which costs little more than one
// plane alone.
void HalftonePackedRows(Halftoner* const halftoners[], const uint16_t* const ink[], int count, int32_t width,
                        int32_t y, int bitsPerPixel, uint8_t* const packed[], InkWindow windows[]);

}  // namespace bandjet::print
