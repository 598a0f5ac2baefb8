// A page's rows at the printed size, read from its source as they are needed, so no page is ever
// whole in memory: nearest-neighbour scaling, or bilinear where a small picture is enlarged
// enough that its pixels would show as blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/image_file.h"
#include "images/image_source.h"

namespace bandjet::images {

struct RowScaler {
    int32_t sourceHeight = 0;
    int32_t width = 0;       // of the rows handed out
    int32_t height = 0;
    int channels = 1;
    int32_t row = 0;         // rows handed out
    int32_t sourceRows = 0;  // rows taken from the source
    bool smooth = false;
    std::vector<uint16_t> sourceRow;    // when scaling: the source row last read
    std::vector<int32_t> sourceColumn;  // nearest: the source column of each column handed out
    // Bilinear: each column's left source column and the right one's weight (0 to 256), and the
    // last two source rows read, interpolated across and scaled by 256.
    std::vector<uint8_t> rightWeight;
    std::vector<uint32_t> upper, lower;
    int32_t lowerRow = -1;  // the source row held in lower; upper holds the one above it
};

// Scales the source's current page to width x height (a width of 0 keeps the page's own; a height
// of 0 follows the width by the page's aspect ratio), bilinearly when smooth. The caller checks
// the size against the page limits first.
RowScaler MakeRowScaler(const PageHeader& page, int32_t width, int32_t height = 0, bool smooth = false);

// The next row, width pixels of ChannelCount(kind) samples.
std::string NextScaledRow(RowScaler& scaler, ImageSource& source, uint16_t* samples);

}  // namespace bandjet::images
