// Drawing the preview's sheets a row at a time.
#include "bandjet/preview_sheets.h"

#include <algorithm>
#include <cstdio>

#include "bandjet/sheet_layout.h"
#include "print/colour_modes.h"
#include "render/page_rows.h"

namespace bandjet::print {

// Sizes the preview picture and writes it out one row at a time. PlanPreview lays out the sheets
// and totals the memory; drawing then works on a shared Picture, whose sheet and sheetRow say
// where the next row goes. PageRow and StripRow are the two entries for decoded rows, and both end
// in PutSheetRow, which composes picture.row, and PutRow, which writes it. A sheet has to be
// started before its rows arrive and finished before the next one starts, since rows go out
// strictly top to bottom. StripRow makes those calls itself as it crosses from page to page, while
// PageRow leaves them to its caller.
PreviewDecoding MakePreviewDecoding(const PrintMode& mode, bool pageMode, uint64_t maxMemory) {
    PreviewDecoding decoding;
    decoding.options.colorMode = mode.colorMode;
    decoding.options.bitsPerPixel = mode.streamBitsPerPixel;
    decoding.options.pageMode = pageMode;
    decoding.options.maxMemory = maxMemory;
    // A plane's levels stop at its level count less one, which is full ink.
    if (mode.colorMode != kColourModeLevels) {
        for (int p = 0; p < mode.sourcePlanes; ++p) decoding.levels.push_back(mode.planes[p].levelCount);
    }
    decoding.planeCount = decode::ColourModePlanes(mode.colorMode, decoding.letters);
    return decoding;
}

render::RowRenderer MakePreviewRenderer(const PreviewDecoding& decoding, int32_t width) {
    return render::MakeRowRenderer(width, decoding.options.bitsPerPixel, decoding.planeCount, decoding.letters,
                                   decoding.options.colorMode, decoding.levels, -1);
}

int64_t PictureHeight(const std::vector<render::SheetLayout>& sheets) {
    int64_t height = 0;
    // The gap is counted before each sheet but the first, as StartSheet draws it: sheets of 100
    // and 200 rows give 100 + 16 + 200 = 316.
    for (size_t p = 0; p < sheets.size(); ++p) height += sheets[p].height + (p ? kPageGap : 0);
    return height;
}

PreviewPlan PlanPreview(const PreviewRequest& request, const std::vector<PrintedPage>& pages) {
    PreviewPlan plan;
    plan.width = 0;
    uint64_t largest = 0;
    for (const PrintedPage& page : pages) {
        plan.sheets.push_back(LayOutSheet(request.paper, request.dpi, page.width, page.height));
        plan.width = std::max(plan.width, plan.sheets.back().width);
        plan.widest = std::max(plan.widest, page.width);
        largest = std::max(largest, page.streamEnd - page.streamStart);
    }
    plan.width = std::max(plan.width, 1);
    plan.height = PictureHeight(plan.sheets);
    // streamEnd of the last page counts from the start of the stream, so it covers the earlier
    // pages' bytes too.
    if (request.pageMode && !pages.empty()) largest = pages.back().streamEnd;
    uint8_t letters[decode::kMaxPlanes] = {};
    const int planeCount = decode::ColourModePlanes(request.mode.colorMode, letters);
    // The cast comes before the multiplication, so three bytes a pixel are counted in 64 bits.
    plan.need = largest + render::PageRowsNeed(plan.widest, request.mode.streamBitsPerPixel, planeCount) +
                static_cast<uint64_t>(plan.width) * 3;
    return plan;
}

bool PutRow(Picture& picture) {
    ++picture.written;
    if (ProgressDue(picture.progress, picture.written)) {
        std::fprintf(picture.progress.out, "\rbandjet: preview, line %d/%d ", picture.written, picture.height);
        std::fflush(picture.progress.out);
    }
    // A failure sticks: once failed is set, the short circuit keeps later rows from reaching the
    // PNG.
    picture.failed = picture.failed || !render::WriteStripedRow(picture.png, picture.row.data());
    return !picture.failed;
}

namespace {

// Row sheetRow of the sheet under way, from a row of its page or below it; a sheet narrower than
// the picture is padded with the gap's grey.
bool PutSheetRow(Picture& picture, const uint8_t* pageRow) {
    const render::SheetLayout& sheet = picture.sheets[picture.sheet];
    const int32_t pageWidth = (*picture.pages)[picture.sheet].width;
    render::DrawSheetRow(sheet, picture.sheetRow, pageRow, pageWidth, 3, picture.row.data());
    // For a sheet 100 pixels wide in a picture of 120, bytes 300 to 359 turn grey.
    std::fill(picture.row.begin() + static_cast<ptrdiff_t>(sheet.width) * 3, picture.row.end(), kGapGrey);
    ++picture.sheetRow;
    return PutRow(picture);
}

}  // namespace

bool StartSheet(Picture& picture, size_t sheet) {
    picture.sheet = sheet;
    picture.sheetRow = 0;
    if (sheet == 0) return true;
    std::fill(picture.row.begin(), picture.row.end(), kGapGrey);
    for (int i = 0; i < kPageGap; ++i) {
        if (!PutRow(picture)) return false;
    }
    return true;
}

bool FinishSheet(Picture& picture) {
    // sheetRow moves on with each row put, so this ends at the sheet's height and does nothing for
    // a sheet already full.
    while (picture.sheetRow < picture.sheets[picture.sheet].height) {
        if (!PutSheetRow(picture, nullptr)) return false;
    }
    return true;
}

bool PageRow(void* context, const uint8_t* pixels) {
    Picture& picture = *static_cast<Picture*>(context);
    return PutSheetRow(picture, pixels);
}

int64_t WholeBands(int64_t lines) {
    // Rounds up to a multiple of kLinesPerBand: 0 stays 0, 1 becomes one whole band, and an exact
    // multiple is unchanged.
    return (lines + decode::kLinesPerBand - 1) / decode::kLinesPerBand * decode::kLinesPerBand;
}

int64_t StripRows(const std::vector<PrintedPage>& pages) {
    int64_t rows = 0;
    for (const PrintedPage& page : pages) rows += WholeBands(page.height);
    return rows;
}

bool StripRow(void* context, const uint8_t* pixels) {
    Strip& strip = *static_cast<Strip*>(context);
    Picture& picture = *strip.picture;
    const std::vector<PrintedPage>& pages = *picture.pages;
    const int64_t y = strip.row++;
    // Tested before the first sheet is started, so a refused row draws nothing.
    if (y >= strip.end) {
        strip.done = true;
        return false;
    }
    if (!strip.started) {
        strip.started = true;
        if (!StartSheet(picture, 0)) return false;
    }
    // A loop, because a page of height 0 takes no strip rows and is passed over at once.
    while (y >= strip.pageStart + WholeBands(pages[picture.sheet].height)) {
        // Past the pages started so far: a strip read as it grows has no such rows before its end.
        if (picture.sheet + 1 >= pages.size()) return false;
        // Must come before StartSheet, which changes picture.sheet and with it the height added
        // here.
        strip.pageStart += WholeBands(pages[picture.sheet].height);
        if (!FinishSheet(picture) || !StartSheet(picture, picture.sheet + 1)) return false;
    }
    // Accepted but not drawn: sheetRow stays put, and FinishSheet later fills the sheet from
    // there.
    if (y - strip.pageStart >= pages[picture.sheet].height) return true;  // the page's last band, below it
    return PutSheetRow(picture, pixels);
}

bool FinishStrip(Picture& picture, Strip& strip) {
    const size_t pages = picture.pages->size();
    // When no row ever came, the first sheet is started here, so its page still gets a blank
    // sheet.
    bool ok = strip.started || StartSheet(picture, 0);
    while (ok) {
        ok = FinishSheet(picture);
        if (!ok || picture.sheet + 1 >= pages) break;
        ok = StartSheet(picture, picture.sheet + 1);
    }
    return ok;
}

}  // namespace bandjet::print
