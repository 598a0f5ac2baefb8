// A page's rows at the printed width, read from its source as they are needed: nearest-neighbour
// scaling that keeps the aspect ratio, row by row, so no page is ever whole in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/image_source.h"

namespace bandjet::print {

struct RowScaler {
    int32_t sourceHeight = 0;
    int32_t width = 0;       // of the rows handed out
    int32_t height = 0;
    int channels = 1;
    int32_t row = 0;         // rows handed out
    int32_t sourceRows = 0;  // rows taken from the source
    std::vector<uint16_t> sourceRow;    // when scaling: the source row last read
    std::vector<int32_t> sourceColumn;  // when scaling: the source column of each column handed out
};

// Scales the source's current page to width (0 keeps its own width). The caller checks the
// page's ScaledHeight against the page limits first: a larger height is not kept.
RowScaler MakeRowScaler(const PageHeader& page, int32_t width);

// The next row, width pixels of ChannelCount(kind) samples.
std::string NextScaledRow(RowScaler& scaler, ImageSource& source, uint16_t* samples);

}  // namespace bandjet::print
