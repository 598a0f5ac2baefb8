/*
 * Draws one page while it is being decoded, so that a tall page needs no more memory than a short
 * one. The decoder hands over bands, each line becomes a row of pixels, and the caller's sink
 * takes the rows in order, with blank rows where no band came. When a sheet is wanted, a second
 * sink sits between the two and widens each page row to a sheet row before passing it on. A
 * refusal by the sink is remembered and ends the drawing, though the decoder still runs to its own
 * end.
 */
#include "render/page_rows.h"

#include <algorithm>
#include <vector>

namespace bandjet::render {
namespace {

struct Rows {
    const RowRenderer* renderer;
    RowSink sink;
    int64_t height = 0;
    int64_t next = 0;  // the row the sink gets next
    bool refused = false;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> blankLine;  // a line of every plane without ink
    std::vector<uint8_t> blankPixels;
};

// The row counts as handed over even when the sink refuses it, and the refusal sticks, so nothing
// is sent after it.
bool Emit(Rows& rows, const uint8_t* pixels) {
    if (rows.refused || rows.next >= rows.height) return false;
    ++rows.next;
    rows.refused = !rows.sink.row(rows.sink.context, pixels);
    return !rows.refused;
}

// Does nothing when end is not past the next row; an end beyond the page is harmless because Emit
// returns false at height.
void BlankUntil(Rows& rows, int64_t end) {
    while (rows.next < end && Emit(rows, rows.blankPixels.data())) {
    }
}

void TakeBand(void* context, const decode::PageBand& band) {
    Rows& rows = *static_cast<Rows*>(context);
    if (band.page != 0) return;
    const int64_t first = band.band * decode::kLinesPerBand;
    // Rows still owed before this band belong to bands that were skipped, so they go out blank
    // first to keep this one at its place.
    BlankUntil(rows, first);
    const uint8_t* lines[decode::kMaxPlanes] = {};
    for (int l = 0; l < decode::kLinesPerBand && !rows.refused && rows.next < rows.height; ++l) {
        for (int p = 0; p < band.planeCount; ++p) lines[p] = band.planes[p] + band.widthBytes * static_cast<size_t>(l);
        RenderRow(*rows.renderer, lines, rows.pixels.data());
        Emit(rows, rows.pixels.data());
    }
}

}  // namespace

// A line is rounded up to whole bytes: 1001 pixels at 2 bits take (2002 + 7) / 8 = 251. The six
// bytes per pixel cover two RGB rows, the drawn one and the blank one.
uint64_t PageRowsNeed(int width, int bits, int planeCount) {
    const uint64_t lineBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 7) / 8;
    return 2 * lineBytes * decode::kLinesPerBand * static_cast<uint64_t>(planeCount) +
           3 * static_cast<uint64_t>(width) * 2 + lineBytes * static_cast<uint64_t>(planeCount);
}

bool RenderPageRows(const uint8_t* data, size_t size, const decode::DecodeOptions& options, int64_t height,
                    const RowRenderer& renderer, RowSink sink, decode::DecodeResult* decoded) {
    Rows rows;
    rows.renderer = &renderer;
    rows.sink = sink;
    rows.height = height;
    const size_t rowBytes = static_cast<size_t>(renderer.width) * static_cast<size_t>(renderer.channels);
    rows.pixels.resize(rowBytes);
    const size_t lineBytes = (static_cast<size_t>(renderer.width) * static_cast<size_t>(renderer.bits) + 7) / 8;
    rows.blankLine.assign(lineBytes, 0);
    rows.blankPixels.resize(rowBytes);
    const uint8_t* blank[decode::kMaxPlanes] = {};
    // All planes can share one line of zeros, and the blank row is drawn once here and reused for
    // each gap.
    for (int p = 0; p < decode::kMaxPlanes; ++p) blank[p] = rows.blankLine.data();
    RenderRow(renderer, blank, rows.blankPixels.data());

    decode::DecodeOptions streaming = options;
    streaming.reconstruct = false;
    streaming.bandSink = TakeBand;
    streaming.sinkContext = &rows;
    *decoded = decode::DecodeStream(data, size, streaming);
    // Covers the rows after the last band, or the whole page when no band arrived.
    BlankUntil(rows, height);
    return !rows.refused;
}

namespace {

struct SheetRows {
    const SheetLayout* sheet;
    int32_t pageWidth = 0;
    int channels = 3;
    int32_t y = 0;
    std::vector<uint8_t> row;
    RowSink sink;
};

bool SheetRow(void* context, const uint8_t* pixels) {
    SheetRows& rows = *static_cast<SheetRows*>(context);
    // Returns true so that a surplus row is passed over and not taken for a refusal.
    if (rows.y >= rows.sheet->height) return true;
    DrawSheetRow(*rows.sheet, rows.y++, pixels, rows.pageWidth, rows.channels, rows.row.data());
    return rows.sink.row(rows.sink.context, rows.row.data());
}

}  // namespace

bool RenderSheetRows(const uint8_t* data, size_t size, const decode::DecodeOptions& options, int64_t height,
                     const RowRenderer& renderer, const SheetLayout& sheet, RowSink sink, decode::DecodeResult* decoded) {
    SheetRows rows{&sheet, renderer.width, renderer.channels, 0, {}, sink};
    rows.row.resize(static_cast<size_t>(sheet.width) * static_cast<size_t>(renderer.channels));
    // Rows of the page below the sheet's foot are not drawn (a sheet is never shorter than its page).
    bool ok = RenderPageRows(data, size, options, std::min<int64_t>(height, sheet.height), renderer,
                             {&rows, SheetRow}, decoded);
    // Goes on from the row where the page stopped: 100 page rows on a sheet of 120 leave rows 100
    // to 119 to draw as bare paper and outline.
    while (ok && rows.y < sheet.height) {
        DrawSheetRow(sheet, rows.y++, nullptr, 0, rows.channels, rows.row.data());
        ok = sink.row(sink.context, rows.row.data());
    }
    return ok;
}

SheetLayout ChooseSheet(const SheetChoice& choice, int32_t width, int64_t height) {
    if (choice.layOut != nullptr) return choice.layOut(choice.context, width, height);
    // The printable area stays empty, so DrawSheetRow draws no outline.
    SheetLayout sheet;
    sheet.width = width;
    sheet.height = static_cast<int32_t>(height);
    return sheet;
}

}  // namespace bandjet::render
