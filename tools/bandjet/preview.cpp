// Decoding the job's own stream a page at a time and writing the rendered sheets as one picture.
#include "bandjet/preview.h"

#include <algorithm>
#include <cstring>

#include "bandjet/preview_sheets.h"
#include "bandjet/sheet_layout.h"
#include "decode/memory_budget.h"
#include "decode/stream_decoder.h"
#include "print/colour_modes.h"
#include "render/page_rows.h"

namespace bandjet::print {
namespace {

// Reads the half-open range, so 100 to 350 is 250 bytes; end must not be below start. A short read
// counts as failure. The seek also lets a stream that was just written be read.
bool ReadRange(std::FILE* stream, uint64_t start, uint64_t end, std::vector<uint8_t>& bytes) {
    bytes.resize(static_cast<size_t>(end - start));
    if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

// Refusals for height and memory come before the PNG is started. After that, failures fall through
// to one exit that abandons the PNG and picks the message.
std::string WritePreview(std::FILE* stream, const PreviewRequest& request, std::FILE* png, const std::string& name) {
    const PrintMode& mode = request.mode;
    const std::vector<PrintedPage>& pages = request.pages;
    Picture picture;
    picture.pages = &pages;
    picture.progress.out = request.progress;
    PreviewPlan plan = PlanPreview(request, pages);
    picture.sheets = std::move(plan.sheets);
    picture.width = plan.width;
    const int64_t height = plan.height;
    const int32_t widest = plan.widest;
    // With no rows planned the picture still gets one, since a PNG cannot have zero height. The
    // limit only makes the cast fit; the next line refuses on the full 64-bit height.
    picture.height = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(height, INT32_MAX), 1));
    if (height > INT32_MAX) return name + ": the preview would be " + std::to_string(height) + " rows tall, more than a PNG may have";

    PreviewDecoding decoding = MakePreviewDecoding(mode, request.pageMode, request.maxMemory);
    decode::DecodeOptions& options = decoding.options;
    if (!decode::WithinBudget(plan.need, request.maxMemory)) {
        return name + ": " + decode::BudgetRefusal("the preview", plan.need, request.maxMemory);
    }

    // One row of white at three bytes a pixel, so 1000 pixels take 3000 bytes. Widening before the
    // multiplication keeps it from overflowing.
    picture.row.assign(static_cast<size_t>(picture.width) * 3, 0xFF);
    std::vector<uint8_t> bytes;
    std::string error;
    // Read and decode faults leave their text in error. When only drawing stopped, error stays
    // empty and the message at the end comes from the PNG writer. The bytes buffer is reused from
    // page to page.
    auto drawRange = [&](uint64_t start, uint64_t end, int32_t width, int64_t rows, render::RowSink sink) {
        if (!ReadRange(stream, start, end, bytes)) {
            error = "cannot read back the stream just written";
            return false;
        }
        options.width = width;
        const render::RowRenderer renderer = MakePreviewRenderer(decoding, width);
        decode::DecodeResult decoded;
        const bool drawn = render::RenderPageRows(bytes.data(), bytes.size(), options, rows, renderer, sink, &decoded);
        if (decoded.error) {
            error = "the stream just written does not decode: " + decode::FormatError(*decoded.error);
            return false;
        }
        return drawn;
    };

    bool ok = render::StartStripedPng(picture.png, png, picture.width, picture.height, 3);
    // A page-mode job without pages takes the other branch, whose loop then does nothing, because
    // pages.back() needs a page.
    if (ok && request.pageMode && !pages.empty()) {
        // The strip of a page-mode job is one page of the stream, its pages in whole bands.
        Strip strip{&picture};
        strip.end = StripRows(pages);
        // Read from offset 0 rather than the first page's start, and decoded at the widest page's
        // width, as the pages share one strip.
        ok = drawRange(0, pages.back().streamEnd, widest, strip.end, {&strip, StripRow});
        ok = ok && error.empty() && FinishStrip(picture, strip);
    } else {
        // Each page is read by its own offsets and drawn at its own width, between the start and
        // finish of its sheet; the first failure ends the loop.
        for (size_t p = 0; ok && p < pages.size(); ++p) {
            ok = StartSheet(picture, p) &&
                 drawRange(pages[p].streamStart, pages[p].streamEnd, pages[p].width, pages[p].height,
                           {&picture, PageRow}) &&
                 FinishSheet(picture);
        }
    }
    if (ok && error.empty()) {
        // The height was fixed when the PNG was started, so rows still owed are written white. The
        // buffer is reset first because it may hold the last row drawn.
        std::fill(picture.row.begin(), picture.row.end(), 0xFF);
        while (ok && picture.written < picture.height) ok = PutRow(picture);
        ok = ok && render::FinishStripedPng(picture.png);
    }
    ClearProgress(picture.progress);
    // A fault found in the stream takes precedence over the PNG writer's own error, which is
    // prefixed with the output's name.
    if (!error.empty() || !ok) {
        render::AbandonStripedPng(picture.png);
        return error.empty() ? name + ": " + picture.png.error : error;
    }
    return {};
}

}  // namespace bandjet::print
