// The built-in test chart: a page that exercises every ink, the halftoning, the line windows and
// the blank-band skipping without needing an input file.
#pragma once

#include <cstdint>

#include "images/image_source.h"
#include "print/image.h"

namespace bandjet::print {

inline constexpr int32_t kDefaultChartWidth = 1440;
inline constexpr int32_t kMinChartWidth = 192;
// Rows drawn at a time when the chart is read like a file.
inline constexpr int32_t kChartBandRows = 32;

// The chart's size: the width it is drawn at and the height that follows from it.
struct TestChart {
    int32_t width = 0;
    int32_t height = 0;
};

// An RGB page of the given width (at least kMinChartWidth); its height follows from the layout,
// about five eighths of the width. Top to bottom: a margin, a title, a blank gap of several
// bands, ramps from paper white to full ink of C, M, Y, grey, R, G, B and a hue sweep, another
// gap, fine lines and dots, solid patches, a hue and lightness field, a line of small text and a
// margin. The left and right margins differ, so the inked windows do not start at pixel 0.
Image MakeTestChart(int32_t width);

// The height MakeTestChart gives a chart of that width, without drawing it.
int32_t TestChartHeight(int32_t width);

// The size of the chart drawn at that width (at least kMinChartWidth).
TestChart SizeTestChart(int32_t width);

// Rows first to first + count - 1 of the chart, RGB rows of chart.width pixels: the same pixels
// as those rows of MakeTestChart.
void DrawTestChartRows(const TestChart& chart, int32_t first, int32_t count, uint16_t* samples);

// The chart as a page an image source hands out like a file's, drawn kChartBandRows rows at a
// time; chart outlives the source.
images::DrawnPage TestChartPage(const TestChart& chart);

}  // namespace bandjet::print
