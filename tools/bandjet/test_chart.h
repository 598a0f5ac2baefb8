// The built-in test chart: a page that exercises every ink, the halftoning, the line windows and
// the blank-band skipping without needing an input file.
#pragma once

#include <cstdint>

#include "print/image.h"

namespace bandjet::print {

inline constexpr int32_t kDefaultChartWidth = 1440;
inline constexpr int32_t kMinChartWidth = 192;

// An RGB page of the given width (at least kMinChartWidth); its height follows from the layout,
// about five eighths of the width. Top to bottom: a margin, a title, a blank gap of several
// bands, ramps from paper white to full ink of C, M, Y, grey, R, G, B and a hue sweep, another
// gap, fine lines and dots, solid patches, a hue and lightness field, a line of small text and a
// margin. The left and right margins differ, so the inked windows do not start at pixel 0.
Image MakeTestChart(int32_t width);

// The height MakeTestChart gives a chart of that width, without drawing it.
int32_t TestChartHeight(int32_t width);

}  // namespace bandjet::print
