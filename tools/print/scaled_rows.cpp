// Row-by-row nearest-neighbour scaling: the same pixels as ScaleToWidth, without the whole page.
#include "print/scaled_rows.h"

namespace bandjet::print {

// Hands out a page's rows from top to bottom at a chosen width by picking source pixels, with one
// source row held at a time. The sizes and the column map are fixed once per page; each later call
// moves the scaler's counters on, so it must keep reading from the same source. An empty column
// map marks a page kept at its own width.
RowScaler MakeRowScaler(const PageHeader& page, int32_t width) {
    RowScaler scaler;
    scaler.sourceHeight = page.height;
    scaler.width = width == 0 ? page.width : width;
    scaler.height = static_cast<int32_t>(ScaledHeight(page.width, page.height, scaler.width));
    scaler.channels = ChannelCount(page.kind);
    if (scaler.width != page.width) {
        scaler.sourceRow.resize(static_cast<size_t>(page.width) * scaler.channels);
        scaler.sourceColumn.resize(static_cast<size_t>(scaler.width));
        for (int32_t x = 0; x < scaler.width; ++x) scaler.sourceColumn[x] = SourceIndex(x, scaler.width, page.width);
    }
    return scaler;
}

std::string NextScaledRow(RowScaler& scaler, ImageSource& source, uint16_t* samples) {
    // At the page's own width the source's row is the row, read straight into place.
    if (scaler.sourceColumn.empty()) {
        ++scaler.row;
        ++scaler.sourceRows;
        return ReadRow(source, samples);
    }
    const int32_t wanted = SourceIndex(scaler.row, scaler.height, scaler.sourceHeight);
    ++scaler.row;
    // Rows skipped when shrinking are still read, each over the last. With sourceRows at 3, row 2
    // is held: wanting 2 again reads nothing, wanting 4 reads two rows.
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

}  // namespace bandjet::print
