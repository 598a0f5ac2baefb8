// An RGB colour transform sampled once on a regular grid and applied to rows by tetrahedral
// interpolation, as Little CMS itself precalculates a transform (33 points a side for 16-bit RGB),
// without its per-pixel packing and unpacking: a page's worth of pixels then costs a fraction of
// the job instead of most of it.
#pragma once

#include <cstdint>
#include <vector>

namespace bandjet::print {

inline constexpr int kGridPoints = 33;

struct ColourGrid {
    int outputs = 0;  // samples a pixel gets: 3 (RGB) or 4 (CMYK); 0 for no grid
    // kGridPoints^3 points, red slowest and blue fastest, each its output samples at 16 bits in
    // the four lanes of one word (the fourth zero for RGB), lowest lane first.
    std::vector<uint64_t> points;
};

// The grid of a transform taking 16-bit RGB to outputs 16-bit samples; transform is a Little CMS
// transform handle.
ColourGrid SampleColourGrid(void* transform, int outputs);

// The largest distance, in 16-bit units, between an RGB grid's sample at a point and the point
// itself: how far the transform moves any colour of the grid.
int LargestShift(const ColourGrid& grid);

// Width pixels of 16-bit RGB through the grid into out (grid.outputs samples a pixel).
void ApplyColourGrid(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width);

// The ways of interpolating rows, all giving the same samples: plainly written (the reference),
// with SSE2 (the x86-64 baseline; the plain one where the build has none), and eight pixels at a
// time with AVX2 where the CPU has it. ApplyColourGrid takes the fastest available.
enum class GridKernel { Plain, Baseline, Avx2 };
bool GridKernelAvailable(GridKernel kernel);
void ApplyColourGridWith(GridKernel kernel, const ColourGrid& grid, const uint16_t* rgb, uint16_t* out,
                         int32_t width);

}  // namespace bandjet::print
