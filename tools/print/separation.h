// Colour separation: one image row into the ink amounts of every source plane of a colour mode.
//
// RGB is turned into C, M, Y and a black with full grey-component replacement: the grey part
// common to the three inks is printed with black alone, and what is left of C, M and Y is scaled
// by 1 / (1 - black), so that inks that multiply give back the pixel's colour (rgb(0, 0, 128) is
// full C and M over half black). Where the black goes depends on the colour mode:
//  - 1 and 5 (C M Y k): on k;
//  - 2 (K): the pixel's darkness (one minus its luminance) on K;
//  - 3 (C M Y K): on K;
//  - 4 (C M Y K k): a pixel without colour (its three inks differ by at most kNeutralSpread) is
//    printed with K alone, the black of greys and text; the black taken out of a coloured pixel
//    goes on k, under that pixel's C, M and Y. CMYK input follows the same rule: K when the pixel
//    has no C, M or Y, k otherwise.
// CMYK input is taken as it is (its inks are already separated); grey input is black only.
#pragma once

#include <cstdint>
#include <vector>

#include "print/image.h"

namespace bandjet::print {

// Ink spread, in 16-bit units, up to which a pixel counts as grey in colour mode 4 (about 2 %).
inline constexpr uint16_t kNeutralSpread = 1311;

// Ink amounts 0 (none) to 65535 (full) of each source plane, one row wide.
struct InkRow {
    int planes = 0;
    std::vector<uint16_t> ink[5];
};

InkRow MakeInkRow(int colorMode, int32_t width);

void SeparateRow(const Image& image, int32_t y, int colorMode, InkRow& row);

// The same for one row of width pixels of the given kind, ChannelCount(kind) samples each.
void SeparatePixels(const uint16_t* samples, PixelKind kind, int32_t width, int colorMode, InkRow& row);

// Pixels from .. to of a row, samples pointing at pixel from's, into the same places of row: spans
// of one row that do not overlap may be separated on several threads at once.
void SeparatePixelSpan(const uint16_t* samples, PixelKind kind, int32_t from, int32_t to, int colorMode, InkRow& row);

// The ways of working out RGB and CMYK pixels' inks, all giving the same values: a pixel at a
// time, and eight at a time with AVX2 where the CPU has it. SeparatePixelSpan takes the fastest available.
enum class SeparationKernel { Scalar, Avx2 };
bool SeparationKernelAvailable(SeparationKernel kernel);
void SeparatePixelSpanWith(SeparationKernel kernel, const uint16_t* samples, PixelKind kind, int32_t from, int32_t to,
                           int colorMode, InkRow& row);

}  // namespace bandjet::print
