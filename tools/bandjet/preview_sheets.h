// The preview's picture: the pages' sheets one below the other, separated by a grey gap, drawn
// a row at a time into a striped PNG. Both previews draw through it: the one made after the job
// and the one that follows the job as it prints.
#pragma once

#include <cstdint>
#include <vector>

#include "bandjet/input_job.h"
#include "bandjet/preview.h"
#include "decode/stream_decoder.h"
#include "print/print_mode.h"
#include "print/progress_line.h"
#include "render/page_render.h"
#include "render/sheet.h"
#include "render/striped_png.h"

namespace bandjet::print {

inline constexpr int kPageGap = 16;
inline constexpr uint8_t kGapGrey = 0xC0;

struct Picture {
    render::StripedPng png;
    std::vector<uint8_t> row;  // one RGB row of the picture
    int32_t width = 0;
    int32_t height = 0;  // for the progress line
    int32_t written = 0;
    ProgressLine progress;
    // The sheet under way, and the row of it written next.
    std::vector<render::SheetLayout> sheets;
    const std::vector<PrintedPage>* pages = nullptr;
    size_t sheet = 0;
    int32_t sheetRow = 0;
    bool failed = false;
};

// How the preview decodes and draws the stream of a mode: the decoder's options (the width
// still to be set per page), each plane's level count and the colour mode's planes.
struct PreviewDecoding {
    decode::DecodeOptions options;
    render::LevelCounts levels;
    uint8_t letters[decode::kMaxPlanes] = {};
    int planeCount = 0;
};
PreviewDecoding MakePreviewDecoding(const PrintMode& mode, bool pageMode, uint64_t maxMemory);

// The renderer of a page of this width.
render::RowRenderer MakePreviewRenderer(const PreviewDecoding& decoding, int32_t width);

// The picture's height for these sheets: every sheet and the gaps between them.
int64_t PictureHeight(const std::vector<render::SheetLayout>& sheets);

// The picture of a job's pages: their sheets, its size, the widest page, and the memory drawing
// it takes: the largest page's stream bytes (a page-mode strip's all), a band of the widest
// page's planes with its rows, and a row of the picture.
struct PreviewPlan {
    std::vector<render::SheetLayout> sheets;
    int32_t width = 1;
    int64_t height = 0;
    int32_t widest = 1;
    uint64_t need = 0;
};
PreviewPlan PlanPreview(const PreviewRequest& request, const std::vector<PrintedPage>& pages);

// One row of the picture, as picture.row holds it.
bool PutRow(Picture& picture);

// Starts the sheet of page `sheet` (after the gap when it is not the first), and fills the rest
// of the sheet under way below its page.
bool StartSheet(Picture& picture, size_t sheet);
bool FinishSheet(Picture& picture);

// A row sink (render::RowSink) drawing a page's rows on its sheet.
bool PageRow(void* context, const uint8_t* pixels);

// A page-mode strip: each page fills whole bands, the next one starting after them. Rows at or
// past end (the strip's whole bands, once they are known) are refused and set done; a row past
// the pages started so far is refused without it.
struct Strip {
    Picture* picture;
    int64_t row = 0;         // of the strip
    int64_t pageStart = 0;   // strip row where the page under way starts
    bool started = false;
    int64_t end = INT64_MAX;
    bool done = false;
};

int64_t WholeBands(int64_t lines);

// The rows of all of a strip's pages.
int64_t StripRows(const std::vector<PrintedPage>& pages);

// A row sink drawing a strip's rows on its pages' sheets.
bool StripRow(void* context, const uint8_t* pixels);

// After the strip's rows: the sheets not finished, and those of pages without a row.
bool FinishStrip(Picture& picture, Strip& strip);

}  // namespace bandjet::print
