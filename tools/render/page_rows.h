// Rendering a page of a stream a band at a time as the decoder reads it: a page costs one band of
// its planes and one row of pixels, however tall it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/stream_decoder.h"
#include "render/page_render.h"
#include "render/sheet.h"

namespace bandjet::render {

// Takes each rendered row in order, top to bottom; returns false to refuse the rest.
struct RowSink {
    void* context = nullptr;
    bool (*row)(void* context, const uint8_t* pixels) = nullptr;
};

// Decodes data[0, size), the bytes of one page (or of a page-mode strip), with options whose
// colour mode, bits per pixel and width are settled, and hands the sink `height` rows drawn by
// the renderer: the lines of every band sent, blank lines for the bands skipped or never sent.
// decoded receives the decoder's result (its facts and any error). Returns false when the sink
// refused a row.
bool RenderPageRows(const uint8_t* data, size_t size, const decode::DecodeOptions& options, int64_t height,
                    const RowRenderer& renderer, RowSink sink, decode::DecodeResult* decoded);

// The same page on its sheet: sheet.height rows of sheet.width pixels, the page's rows at the
// top left corner (see DrawSheetRow).
bool RenderSheetRows(const uint8_t* data, size_t size, const decode::DecodeOptions& options, int64_t height,
                     const RowRenderer& renderer, const SheetLayout& sheet, RowSink sink, decode::DecodeResult* decoded);

// How a picture of a page is laid out: on a sheet of paper, or (without one) cut to the page's
// ink, width x height pixels with no outline.
struct SheetChoice {
    const void* context = nullptr;
    SheetLayout (*layOut)(const void* context, int32_t width, int64_t height) = nullptr;
};
SheetLayout ChooseSheet(const SheetChoice& choice, int32_t width, int64_t height);

// Bytes RenderPageRows holds for a page of this width in this many planes: a band of every plane
// as the decoder keeps it twice (as read and laid out), and a row of pixels.
uint64_t PageRowsNeed(int width, int bits, int planeCount);

}  // namespace bandjet::render
