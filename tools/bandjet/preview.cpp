// Decoding the job's own stream a page at a time and writing the rendered sheets as one picture.
#include "bandjet/preview.h"

#include <algorithm>
#include <cstring>

#include "bandjet/sheet_layout.h"
#include "decode/memory_budget.h"
#include "decode/stream_decoder.h"
#include "print/colour_modes.h"
#include "print/progress_line.h"
#include "render/page_rows.h"
#include "render/sheet.h"
#include "render/striped_png.h"

namespace bandjet::print {
namespace {

constexpr int kPageGap = 16;
constexpr uint8_t kGapGrey = 0xC0;

struct Picture {
    render::StripedPng png;
    std::vector<uint8_t> row;  // one RGB row of the picture
    int32_t width = 0;
    int32_t height = 0;
    int32_t written = 0;
    ProgressLine progress;
    // The sheet under way, and the row of it written next.
    std::vector<render::SheetLayout> sheets;
    const std::vector<PrintedPage>* pages = nullptr;
    size_t sheet = 0;
    int32_t sheetRow = 0;
    bool failed = false;
};

bool PutRow(Picture& picture) {
    ++picture.written;
    if (ProgressDue(picture.progress, picture.written)) {
        std::fprintf(picture.progress.out, "\rbandjet: preview, line %d/%d ", picture.written, picture.height);
        std::fflush(picture.progress.out);
    }
    picture.failed = picture.failed || !render::WriteStripedRow(picture.png, picture.row.data());
    return !picture.failed;
}

// Row sheetRow of the sheet under way, from a row of its page or below it; a sheet narrower than
// the picture is padded with the gap's grey.
bool PutSheetRow(Picture& picture, const uint8_t* pageRow) {
    const render::SheetLayout& sheet = picture.sheets[picture.sheet];
    const int32_t pageWidth = (*picture.pages)[picture.sheet].width;
    render::DrawSheetRow(sheet, picture.sheetRow, pageRow, pageWidth, 3, picture.row.data());
    std::fill(picture.row.begin() + static_cast<ptrdiff_t>(sheet.width) * 3, picture.row.end(), kGapGrey);
    ++picture.sheetRow;
    return PutRow(picture);
}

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
    while (picture.sheetRow < picture.sheets[picture.sheet].height) {
        if (!PutSheetRow(picture, nullptr)) return false;
    }
    return true;
}

bool PageRow(void* context, const uint8_t* pixels) {
    Picture& picture = *static_cast<Picture*>(context);
    return PutSheetRow(picture, pixels);
}

// A page-mode strip: each page fills whole bands, the next one starting after them.
struct Strip {
    Picture* picture;
    int64_t row = 0;         // of the strip
    int64_t pageStart = 0;   // strip row where the page under way starts
    bool started = false;
};

int64_t WholeBands(int64_t lines) {
    return (lines + decode::kLinesPerBand - 1) / decode::kLinesPerBand * decode::kLinesPerBand;
}

bool StripRow(void* context, const uint8_t* pixels) {
    Strip& strip = *static_cast<Strip*>(context);
    Picture& picture = *strip.picture;
    const std::vector<PrintedPage>& pages = *picture.pages;
    const int64_t y = strip.row++;
    if (!strip.started) {
        strip.started = true;
        if (!StartSheet(picture, 0)) return false;
    }
    while (y >= strip.pageStart + WholeBands(pages[picture.sheet].height)) {
        if (picture.sheet + 1 >= pages.size()) return true;  // past the last page: nothing of it to draw
        strip.pageStart += WholeBands(pages[picture.sheet].height);
        if (!FinishSheet(picture) || !StartSheet(picture, picture.sheet + 1)) return false;
    }
    if (y - strip.pageStart >= pages[picture.sheet].height) return true;  // the page's last band, below it
    return PutSheetRow(picture, pixels);
}

bool ReadRange(std::FILE* stream, uint64_t start, uint64_t end, std::vector<uint8_t>& bytes) {
    bytes.resize(static_cast<size_t>(end - start));
    if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

std::string WritePreview(std::FILE* stream, const PreviewRequest& request, std::FILE* png, const std::string& name) {
    const PrintMode& mode = request.mode;
    const std::vector<PrintedPage>& pages = request.pages;
    Picture picture;
    picture.pages = &pages;
    picture.progress.out = request.progress;
    int32_t widest = 1;
    int64_t height = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        picture.sheets.push_back(LayOutSheet(request.paper, request.dpi, pages[p].width, pages[p].height));
        picture.width = std::max(picture.width, picture.sheets.back().width);
        widest = std::max(widest, pages[p].width);
        height += picture.sheets.back().height + (p ? kPageGap : 0);
    }
    picture.width = std::max(picture.width, 1);
    picture.height = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(height, INT32_MAX), 1));
    if (height > INT32_MAX) return name + ": the preview would be " + std::to_string(height) + " rows tall, more than a PNG may have";

    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.streamBitsPerPixel;
    options.pageMode = request.pageMode;
    options.maxMemory = request.maxMemory;
    // A plane's levels stop at its level count less one, which is full ink.
    render::LevelCounts levels;
    if (mode.colorMode != print::kColourModeLevels) {
        for (int p = 0; p < mode.sourcePlanes; ++p) levels.push_back(mode.planes[p].levelCount);
    }
    uint8_t letters[decode::kMaxPlanes] = {};
    const int planeCount = decode::ColourModePlanes(mode.colorMode, letters);

    // A page's stream bytes are held while it is drawn, with one band of its planes and the rows.
    uint64_t largest = 0;
    for (const PrintedPage& page : pages) largest = std::max(largest, page.streamEnd - page.streamStart);
    if (request.pageMode && !pages.empty()) largest = pages.back().streamEnd;
    const uint64_t need = largest + render::PageRowsNeed(widest, options.bitsPerPixel, planeCount) +
                          static_cast<uint64_t>(picture.width) * 3;
    if (!decode::WithinBudget(need, request.maxMemory)) {
        return name + ": " + decode::BudgetRefusal("the preview", need, request.maxMemory);
    }

    picture.row.assign(static_cast<size_t>(picture.width) * 3, 0xFF);
    std::vector<uint8_t> bytes;
    std::string error;
    auto drawRange = [&](uint64_t start, uint64_t end, int32_t width, int64_t rows, render::RowSink sink) {
        if (!ReadRange(stream, start, end, bytes)) {
            error = "cannot read back the stream just written";
            return false;
        }
        options.width = width;
        const render::RowRenderer renderer = render::MakeRowRenderer(width, options.bitsPerPixel, planeCount, letters,
                                                                     mode.colorMode, levels, -1);
        decode::DecodeResult decoded;
        const bool drawn = render::RenderPageRows(bytes.data(), bytes.size(), options, rows, renderer, sink, &decoded);
        if (decoded.error) {
            error = "the stream just written does not decode: " + decode::FormatError(*decoded.error);
            return false;
        }
        return drawn;
    };

    bool ok = render::StartStripedPng(picture.png, png, picture.width, picture.height, 3);
    if (ok && request.pageMode && !pages.empty()) {
        // The strip of a page-mode job is one page of the stream, its pages in whole bands.
        Strip strip{&picture};
        int64_t rows = 0;
        for (const PrintedPage& page : pages) rows += WholeBands(page.height);
        ok = drawRange(0, pages.back().streamEnd, widest, rows, {&strip, StripRow});
        if (ok && !strip.started) ok = StartSheet(picture, 0);
        while (ok && error.empty()) {
            ok = FinishSheet(picture);
            if (!ok || picture.sheet + 1 >= pages.size()) break;
            ok = StartSheet(picture, picture.sheet + 1);
        }
    } else {
        for (size_t p = 0; ok && p < pages.size(); ++p) {
            ok = StartSheet(picture, p) &&
                 drawRange(pages[p].streamStart, pages[p].streamEnd, pages[p].width, pages[p].height,
                           {&picture, PageRow}) &&
                 FinishSheet(picture);
        }
    }
    if (ok && error.empty()) {
        std::fill(picture.row.begin(), picture.row.end(), 0xFF);
        while (ok && picture.written < picture.height) ok = PutRow(picture);
        ok = ok && render::FinishStripedPng(picture.png);
    }
    ClearProgress(picture.progress);
    if (!error.empty() || !ok) {
        render::AbandonStripedPng(picture.png);
        return error.empty() ? name + ": " + picture.png.error : error;
    }
    return {};
}

}  // namespace bandjet::print
