// The driver loop over the exported calls: open, job setup, per page setup, one producing call
// and its acknowledgement per inked line, the page end, close. Every status is checked; the
// first refusal ends the job.
#include "print/print_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "bandjet/output.h"
#include "print/image_limits.h"
#include "print/raster_packing.h"
#include "print/separation.h"

namespace bandjet::print {
namespace {

// Turns page images into the module's stream. RunPrintJob checks the page sizes, then RunCalls
// opens the module and passes each page to PrintPage, which halftones it row by row. One Driver
// travels through these steps with the handle, the output file and the text telling where an error
// arose. A false return means the message is already in the JobResult, so callers just stop.
// Chunks are written and acknowledged before the next producing call. A page ends with a flush or,
// in page mode, a form feed, with one flush after the last page.
constexpr int32_t kLinesPerBand = 16;  // every print mode of the table

const char* StatusName(int16_t status) {
    switch (status) {
        case OutputOk: return "ok";
        case OutputOpened: return "opened";
        case OutputOpenFailed: return "open failed";
        case OutputBadCall: return "bad call";
        case OutputNoMemory: return "no memory";
        case OutputOutOfSequence: return "out of sequence";
        case OutputFailed: return "failed";
        default: return "unknown status";
    }
}

// Progress appears only once a job has run for half a second, and then ten times a second.
struct Progress {
    std::FILE* stream = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Copies start, so it has to be declared after it: members are initialised in declaration
    // order.
    std::chrono::steady_clock::time_point last = start;
    bool shown = false;
};

void ShowProgress(Progress& progress, int32_t page, int32_t pages, int32_t line, int32_t lines) {
    // Tests the row count before reading the clock, so 63 of 64 rows cost only a remainder. Row 0
    // passes too, which lets a later page show at once when the time limits allow it.
    if (progress.stream == nullptr || (line % 64) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.start < std::chrono::milliseconds(500) ||
        (progress.shown && now - progress.last < std::chrono::milliseconds(100))) {
        return;
    }
    progress.last = now;
    progress.shown = true;
    std::fprintf(progress.stream, "\rbandjet: page %d/%d, line %d/%d ", page + 1, pages, line, lines);
    std::fflush(progress.stream);
}

// Owns none of what its pointers name. RunPrintJob sets out and result before any call is made,
// while record and copy may stay null and are tested at each use.
struct Driver {
    OutputHandle handle = nullptr;
    std::FILE* out = nullptr;
    JobRecord* record = nullptr;
    JobResult* result = nullptr;
    std::vector<uint8_t>* copy = nullptr;
    Progress progress;
    std::string where;  // "page 2, line 37: " for messages
};

bool Check(Driver& d, const char* call, int16_t status, int16_t expected = OutputOk) {
    // Recorded before the status is judged, so a refused call is the last producing or setup entry
    // in the record.
    if (d.record != nullptr) d.record->calls.push_back({call, status});
    if (status == expected) return true;
    d.result->error = d.where + "the module refused " + call + " with status " +
                      std::to_string(status) + " (" + StatusName(status) + ")";
    return false;
}

bool Send(Driver& d, const OutputChunkList* list) {
    // A null list counts as nothing to send and succeeds, so a producing call may leave its list
    // pointer unset.
    for (int16_t i = 0; list != nullptr && i < list->count; ++i) {
        const OutputChunk& chunk = list->entries[i];
        // The copy grows before the write is tried, so after a failed write it can hold a chunk
        // that the byte count leaves out.
        if (d.copy != nullptr) d.copy->insert(d.copy->end(), chunk.data, chunk.data + chunk.length);
        if (std::fwrite(chunk.data, 1, chunk.length, d.out) != chunk.length) {
            d.result->error = std::string("cannot write the output: ") + std::strerror(errno);
            return false;
        }
        d.result->bytes += chunk.length;
    }
    return true;
}

// A producing call's status, then its chunks, then the acknowledgement that they were sent.
bool SendAndAcknowledge(Driver& d, const char* call, int16_t status, const OutputChunkList* list) {
    // The && order matters: a refused call sends nothing, and a failed write is never
    // acknowledged.
    return Check(d, call, status) && Send(d, list) &&
           Check(d, "OutputCompleteThree", OutputCompleteThree(&d.handle));
}

PrintSettings MakeSettings(const PrintMode& mode, bool pageMode, int32_t lineWidth) {
    PrintSettings settings;
    // Fields not assigned below reach the module as zero instead of stack contents.
    std::memset(&settings, 0, sizeof settings);
    settings.keyPartA = mode.settings[0];
    settings.keyPartB = mode.settings[1];
    settings.keyPartC = mode.settings[2];
    settings.keyPartD = mode.settings[3];
    settings.keyPartE = mode.settings[4];
    settings.keyPartF = mode.settings[5];
    settings.pageModeFlag = pageMode ? 1 : 0;
    // The cast keeps its value because CheckPageSize has limited the width: the widest line, at 1
    // bit per pixel, is 30720 pixels, below the int16_t limit of 32767.
    settings.lineWidth = static_cast<int16_t>(lineWidth);
    return settings;
}

// Separates, halftones, packs and trims every line of one page and hands the inked ones over.
bool PrintPage(Driver& d, const JobOptions& options, const Image& image, int32_t page,
               int32_t pageCount, HandedPage* handed) {
    const PrintMode& mode = options.mode;
    const int32_t width = image.width;
    const int planes = mode.sourcePlanes;
    // Row buffers and halftoners are made anew for each page, so no dither state passes from one
    // page to the next, and pages of different widths get buffers that fit.
    InkRow ink = MakeInkRow(mode.colorMode, width);
    Halftoner halftoners[kMaxSourcePlanes];
    std::vector<uint8_t> levels(static_cast<size_t>(width));
    std::vector<uint8_t> packed[kMaxSourcePlanes];
    for (int p = 0; p < planes; ++p) {
        halftoners[p] = MakeHalftoner(options.dither, mode.planes[p].levelCount, width);
        packed[p].resize(static_cast<size_t>(PackedBytes(width, mode.planes[p].bitsPerPixel)) + 1);
    }
    if (handed != nullptr) {
        handed->width = width;
        handed->height = image.height;
        // Starts all zero because the loop below copies only inked planes. Rows of a blank plane
        // are never written and so read as no ink.
        for (int p = 0; p < planes; ++p) {
            handed->bytesPerLine[p] = PackedBytes(width, mode.planes[p].bitsPerPixel);
            handed->planes[p].assign(static_cast<size_t>(handed->bytesPerLine[p]) * image.height, 0);
        }
    }
    RasterLine line;
    // One RasterLine serves the whole page. Entries beyond the mode's source planes are never
    // touched again and stay zero with null data.
    std::memset(&line, 0, sizeof line);
    for (int32_t y = 0; y < image.height; ++y) {
        ShowProgress(d.progress, page, pageCount, y, image.height);
        SeparateRow(image, y, mode.colorMode, ink);
        bool inked = false;
        for (int p = 0; p < planes; ++p) {
            // Runs for blank rows as well, and in row order, because error diffusion passes its
            // remainder on to later rows.
            HalftoneRow(halftoners[p], ink.ink[p].data(), width, y, levels.data());
            int32_t left = 0, right = 0;
            // The window is two blank margins, not two positions: at width 100 with ink from pixel
            // 10 to 79, left is 10 and right is 100 - 1 - 79 = 20. A blank plane gives left =
            // width and right = 0.
            const bool planeInked = FindInkWindow(levels.data(), width, &left, &right);
            RasterPlane& entry = line.planes[p];
            entry.width = static_cast<int16_t>(width);
            entry.left = static_cast<int16_t>(left);
            entry.right = static_cast<int16_t>(right);
            // Cleared on every row, since the entry still holds the pointer from the row before. A
            // plane without ink then goes over as null beside the planes that have some.
            entry.data = nullptr;
            if (!planeInked) continue;
            inked = true;
            PackLevels(levels.data(), width, mode.planes[p].bitsPerPixel, packed[p].data());
            entry.data = packed[p].data();
            if (handed != nullptr) {
                std::memcpy(handed->planes[p].data() + static_cast<size_t>(handed->bytesPerLine[p]) * y,
                            packed[p].data(), static_cast<size_t>(handed->bytesPerLine[p]));
            }
        }
        if (!inked) continue;  // the module fills left-out lines and skips empty bands itself
        line.lineNumber = y;
        d.where = "page " + std::to_string(page + 1) + ", line " + std::to_string(y) + ": ";
        const OutputChunkList* list = nullptr;
        const int16_t status = OutputProduceThree(&d.handle, &line, &list);
        if (!SendAndAcknowledge(d, "OutputProduceThree", status, list)) return false;
        ++d.result->linesProduced;
    }
    // Reached only when every inked line was accepted. A page that stops early adds to
    // linesProduced but not to lines.
    d.result->lines += image.height;
    d.where = "page " + std::to_string(page + 1) + ": ";
    const OutputChunkList* list = nullptr;
    if (options.pageMode) {
        // The form feed sends the last band only when it lies wholly inside the feed length, so
        // the page is fed in whole bands.
        const int32_t feed = (image.height + kLinesPerBand - 1) / kLinesPerBand * kLinesPerBand;
        // The feed is rounded up to a multiple of 16: 100 rows give 115 / 16 * 16 = 112, while 96
        // rows stay 96.
        const int16_t status = OutputFormFeedThree(&d.handle, &list, feed);
        return SendAndAcknowledge(d, "OutputFormFeedThree", status, list);
    }
    const int16_t status = OutputFlushThree(&d.handle, &list);
    return SendAndAcknowledge(d, "OutputFlushThree", status, list);
}

bool RunCalls(Driver& d, const JobOptions& options, const std::vector<Image>& pages) {
    int32_t widest = 0;
    for (const Image& page : pages) widest = std::max(widest, page.width);
    d.where = "";
    // Success here is OutputOpened, not OutputOk, so the expected status has to be passed.
    if (!Check(d, "OutputOpen", OutputOpen(&d.handle), OutputOpened)) return false;
    // Page-mode pages keep the first page's buffers, so they are all set up at the widest width.
    PrintSettings settings = MakeSettings(options.mode, options.pageMode, widest);
    if (!Check(d, "OutputInitTwo", OutputInitTwo(&d.handle, &settings, OutputInterfaceVersion))) {
        return false;
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto page = static_cast<int32_t>(p);
        d.where = "page " + std::to_string(page + 1) + ": ";
        settings = MakeSettings(options.mode, options.pageMode, options.pageMode ? widest : pages[p].width);
        if (!Check(d, "OutputInitPart", OutputInitPart(&d.handle, &settings))) return false;
        HandedPage* handed = nullptr;
        // The pointer into the vector stays valid while the page prints, because the next element
        // is added only after PrintPage returns. A failed page keeps its partly filled entry.
        if (d.record != nullptr) handed = &d.record->pages.emplace_back();
        if (!PrintPage(d, options, pages[p], page, static_cast<int32_t>(pages.size()), handed)) {
            return false;
        }
        ++d.result->pages;
    }
    // Page-mode pages ended in form feeds, so this single flush closes the strip. In the other
    // mode each page has already been flushed.
    if (options.pageMode) {
        d.where = "end of job: ";
        const OutputChunkList* list = nullptr;
        const int16_t status = OutputFlushThree(&d.handle, &list);
        if (!SendAndAcknowledge(d, "OutputFlushThree", status, list)) return false;
    }
    return true;
}

}  // namespace

std::string CheckPageSize(const PrintMode& mode, int32_t width, int64_t height, int32_t pageNumber) {
    const std::string name = "page " + std::to_string(pageNumber) + " ";
    if (width < 1 || height < 1) return name + "is empty";
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const int bits = mode.planes[p].bitsPerPixel;
        // Planes may differ in depth and each is tested: 3840 bytes hold 30720 pixels at 1 bit,
        // 15360 at 2 and 7680 at 4, so the deepest plane sets the limit.
        const int32_t widest = kMaxLineBytes * 8 / bits;
        if (width > widest) {
            return name + "is " + std::to_string(width) + " pixels wide; at " +
                   std::to_string(bits) + " bits per pixel a line holds at most " +
                   std::to_string(widest) + " (try --width)";
        }
    }
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels) {
        return name + "is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than the " + std::to_string(kMaxImagePixels) + " a page may have";
    }
    return {};
}

JobResult RunPrintJob(const JobOptions& options, const std::vector<Image>& pages, std::FILE* out,
                      JobRecord* record) {
    JobResult result;
    // All pages are checked before the module is opened, so a bad last page stops the job with
    // nothing written.
    for (size_t p = 0; p < pages.size(); ++p) {
        result.error = CheckPageFits(options.mode, pages[p], static_cast<int32_t>(p + 1));
        if (!result.error.empty()) return result;
    }
    Driver d;
    d.out = out;
    d.record = record;
    d.result = &result;
    d.copy = options.streamCopy;
    d.progress.stream = options.progress;
    // The result needs no test: a false return has left its message in result.error, and the
    // closing steps below run either way.
    RunCalls(d, options, pages);
    if (d.progress.shown) std::fputs("\r\x1b[K", d.progress.stream);
    if (d.record != nullptr) d.record->calls.push_back({"OutputClose", OutputOk});
    OutputClose(&d.handle);
    // Buffered bytes may fail only now, so success waits for the flush. An earlier error is kept,
    // since it is the cause worth reporting.
    if (result.error.empty() && std::fflush(out) != 0) {
        result.error = std::string("cannot write the output: ") + std::strerror(errno);
    }
    return result;
}

}  // namespace bandjet::print
