// Row-by-row scaling: nearest neighbour takes the source pixel under each pixel's centre
// (SourceIndex), the same pixels as scaling the whole page would give; bilinear weighs the four
// source pixels around each pixel's centre.
#include "images/scaled_rows.h"

#include <algorithm>
#include <cmath>

namespace bandjet::images {
namespace {

// Where the centre of pixel i of n falls among sourceCount pixels, as the pixel to its left or
// above and the next one's weight, 0 to 256; the edges repeat the outermost pixel.
void BilinearPlace(int64_t i, int64_t n, int32_t sourceCount, int32_t* first, uint32_t* weight) {
    const double at = (static_cast<double>(i) + 0.5) * sourceCount / static_cast<double>(n) - 0.5;
    if (at <= 0) {
        *first = 0;
        *weight = 0;
        return;
    }
    if (at >= sourceCount - 1) {
        *first = sourceCount - 1;
        *weight = 0;
        return;
    }
    *first = static_cast<int32_t>(at);
    *weight = static_cast<uint32_t>(std::lround((at - *first) * 256));
    if (*weight == 256) {
        ++*first;
        *weight = 0;
    }
}

// Interpolates the row just read across, into one of the two held rows.
void Across(const RowScaler& scaler, int32_t sourceWidth, std::vector<uint32_t>& out) {
    const int channels = scaler.channels;
    const uint16_t* in = scaler.sourceRow.data();
    uint32_t* o = out.data();
    for (int32_t x = 0; x < scaler.width; ++x) {
        const int32_t left = scaler.sourceColumn[x];
        const int32_t right = std::min(left + 1, sourceWidth - 1);
        const uint32_t w = scaler.rightWeight[x];
        const uint16_t* a = in + static_cast<size_t>(left) * channels;
        const uint16_t* b = in + static_cast<size_t>(right) * channels;
        for (int c = 0; c < channels; ++c) *o++ = a[c] * (256 - w) + b[c] * w;
    }
}

std::string NextBilinearRow(RowScaler& scaler, ImageSource& source, uint16_t* samples) {
    int32_t upperRow = 0;
    uint32_t weight = 0;
    BilinearPlace(scaler.row, scaler.height, scaler.sourceHeight, &upperRow, &weight);
    ++scaler.row;
    const int32_t lowerRow = std::min(upperRow + 1, scaler.sourceHeight - 1);
    const auto sourceWidth = static_cast<int32_t>(scaler.sourceRow.size() / static_cast<size_t>(scaler.channels));
    while (scaler.lowerRow < lowerRow) {
        if (std::string error = ReadRow(source, scaler.sourceRow.data()); !error.empty()) return error;
        ++scaler.sourceRows;
        std::swap(scaler.upper, scaler.lower);
        Across(scaler, sourceWidth, scaler.lower);
        ++scaler.lowerRow;
    }
    // At the last row upper and lower are the same source row; before any second row was read
    // upper holds nothing and its weight is 0 there.
    const std::vector<uint32_t>& top = upperRow == scaler.lowerRow ? scaler.lower : scaler.upper;
    const size_t count = static_cast<size_t>(scaler.width) * scaler.channels;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t value = uint64_t{top[i]} * (256 - weight) + uint64_t{scaler.lower[i]} * weight;
        samples[i] = static_cast<uint16_t>((value + 32768) >> 16);
    }
    return {};
}

}  // namespace

RowScaler MakeRowScaler(const PageHeader& page, int32_t width, int32_t height, bool smooth) {
    RowScaler scaler;
    scaler.sourceHeight = page.height;
    scaler.width = width == 0 ? page.width : width;
    scaler.height = height != 0 ? height : static_cast<int32_t>(ScaledHeight(page.width, page.height, scaler.width));
    scaler.channels = print::ChannelCount(page.kind);
    scaler.smooth = smooth;
    if (smooth) {
        scaler.sourceRow.resize(static_cast<size_t>(page.width) * scaler.channels);
        scaler.sourceColumn.resize(static_cast<size_t>(scaler.width));
        scaler.rightWeight.resize(static_cast<size_t>(scaler.width));
        for (int32_t x = 0; x < scaler.width; ++x) {
            uint32_t weight = 0;
            BilinearPlace(x, scaler.width, page.width, &scaler.sourceColumn[x], &weight);
            scaler.rightWeight[x] = static_cast<uint8_t>(weight);
        }
        scaler.upper.resize(static_cast<size_t>(scaler.width) * scaler.channels);
        scaler.lower.resize(scaler.upper.size());
    } else if (scaler.width != page.width || scaler.height != page.height) {
        scaler.sourceRow.resize(static_cast<size_t>(page.width) * scaler.channels);
        scaler.sourceColumn.resize(static_cast<size_t>(scaler.width));
        for (int32_t x = 0; x < scaler.width; ++x) scaler.sourceColumn[x] = SourceIndex(x, scaler.width, page.width);
    }
    return scaler;
}

std::string NextScaledRow(RowScaler& scaler, ImageSource& source, uint16_t* samples) {
    if (scaler.smooth) return NextBilinearRow(scaler, source, samples);
    // At the page's own size the source's row is the row, read straight into place.
    if (scaler.sourceColumn.empty()) {
        ++scaler.row;
        ++scaler.sourceRows;
        return ReadRow(source, samples);
    }
    const int32_t wanted = SourceIndex(scaler.row, scaler.height, scaler.sourceHeight);
    ++scaler.row;
    while (scaler.sourceRows <= wanted) {
        if (std::string error = ReadRow(source, scaler.sourceRow.data()); !error.empty()) return error;
        ++scaler.sourceRows;
    }
    const int channels = scaler.channels;
    for (int32_t x = 0; x < scaler.width; ++x) {
        const uint16_t* in = scaler.sourceRow.data() + static_cast<size_t>(scaler.sourceColumn[x]) * channels;
        for (int c = 0; c < channels; ++c) *samples++ = in[c];
    }
    return {};
}

}  // namespace bandjet::images
