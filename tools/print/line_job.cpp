// The driver loop over the exported calls, a row at a time: open, job setup, per page setup, one
// producing call and its acknowledgement per inked line, the page end, close. Every status is
// checked; the first refusal or write error ends the job.
#include "print/line_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "modes/mode_key.h"
#include "print/colour_profiles.h"
#include "print/first_failure.h"
#include "print/image_limits.h"
#include "print/line_output.h"
#include "print/line_steps.h"
#include "print/raster_packing.h"
#include "print/row_pipeline.h"

namespace bandjet::print {
namespace {

constexpr int32_t kLinesPerBand = 16;  // every print mode of the table

void Fail(LineJob& job, std::string error) { KeepFirstFailure(job.result.error, std::move(error)); }

// The job's answer once it has failed: with a pipeline, the rows in flight are settled first, as
// a failure of one of them came before whatever the caller met since.
std::string Failed(LineJob& job) {
    SettleRowPipeline(job);
    return job.result.error;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

PrintSettings MakeSettings(const PrintMode& mode, bool pageMode, int32_t lineWidth) {
    return SettingsOfIndex(mode.index, static_cast<int16_t>(lineWidth), pageMode ? 1 : 0);
}

void ShowProgress(LineJob& job) {
    if (!ProgressDue(job.progress, job.row)) return;
    if (job.pageCount > 0) {
        std::fprintf(job.options.progress, "\rbandjet: page %d/%d, line %d/%d ", job.result.pages + 1,
                     job.pageCount, job.row, job.height);
    } else {
        std::fprintf(job.options.progress, "\rbandjet: page %d, line %d/%d ", job.result.pages + 1, job.row,
                     job.height);
    }
    std::fflush(job.options.progress);
}

}  // namespace

void SeparateSamples(LineJob& job, PixelKind kind, const uint16_t* samples, InkRow& ink) {
    // The parts one after the other: the same work as the pipeline's stages do side by side.
    ColourProfiles* colour = job.options.colour;
    std::vector<uint16_t> unconverted;  // stays empty: without profiles nothing is converted
    double untimed = 0;
    for (int part = 0; part < kSeparationParts; ++part) {
        SeparateSamplesPart(job, kind, samples, part, colour != nullptr ? colour->converted : unconverted,
                            colour != nullptr ? &colour->convertSeconds : &untimed, ink);
    }
}

void SeparateSamplesPart(const LineJob& job, PixelKind kind, const uint16_t* samples, int part,
                         std::vector<uint16_t>& scratch, double* convertSeconds, InkRow& ink) {
    const ColourProfiles* colour = job.options.colour;
    int32_t from = 0, to = job.width;
    if (colour == nullptr || ConvertsInPieces(*colour, kind)) {
        // Cut at whole cache lines of the ink rows, so that the parts never write the same one.
        auto cut = [&](int k) { return k == kSeparationParts ? job.width : job.width * k / kSeparationParts / 32 * 32; };
        from = cut(part);
        to = cut(part + 1);
    } else if (part != 0) {
        return;
    }
    if (from >= to) return;
    if (colour != nullptr) {
        scratch.resize(static_cast<size_t>(to - from) * 4);
        samples = ConvertPixels(*colour, &kind, samples, from, to, scratch.data(), convertSeconds);
    } else {
        samples += static_cast<size_t>(from) * ChannelCount(kind);
    }
    SeparatePixelSpan(samples, kind, from, to, job.options.mode.colorMode, ink);
}

namespace {

// A plane's entry of the line: its packed row trimmed to the inked window, or no data without ink.
void SetPlaneEntry(RasterPlane& entry, int32_t width, const InkWindow& window, const uint8_t* packed) {
    entry.width = static_cast<int16_t>(width);
    entry.left = static_cast<int16_t>(window.left);
    entry.right = static_cast<int16_t>(window.right);
    entry.data = window.inked ? packed : nullptr;
}

}  // namespace

bool PreparePlane(LineJob& job, int p, const PlaneRow& row, RasterPlane& entry) {
    const int32_t width = job.width;
    const int bits = job.options.mode.planes[p].bitsPerPixel;
    InkWindow window;
    if (row.placed != nullptr) {
        PlacePackedPixels(row.placed, width - row.offset, row.offset, bits, row.packed);
        window = FindPackedInkWindow(row.packed, width, bits);
    } else {
        window.inked = FindInkWindow(row.given, width, &window.left, &window.right);
        if (window.inked) PackLevels(row.given, width, bits, row.packed);
    }
    SetPlaneEntry(entry, width, window, row.packed);
    return window.inked;
}

int MakePlaneSets(const PrintMode& mode, Dither dither, PlaneSet sets[kMaxSourcePlanes]) {
    int count = 0;
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        PlaneSet& last = sets[count > 0 ? count - 1 : 0];
        if (count > 0 && dither == Dither::Diffusion && last.count < kPlaneSetSize &&
            mode.planes[last.first].bitsPerPixel == mode.planes[p].bitsPerPixel) {
            ++last.count;
        } else {
            sets[count++] = {p, 1};
        }
    }
    return count;
}

void PrepareInkSet(LineJob& job, const PlaneSet& set, int32_t y, const InkRow& ink, std::vector<uint8_t>* packed,
                   RasterLine& line, bool* inked) {
    Halftoner* halftoners[kPlaneSetSize];
    const uint16_t* rows[kPlaneSetSize];
    uint8_t* packedRows[kPlaneSetSize];
    InkWindow windows[kPlaneSetSize];
    for (int k = 0; k < set.count; ++k) {
        const int p = set.first + k;
        halftoners[k] = &job.halftoners[p];
        rows[k] = ink.ink[p].data();
        packedRows[k] = packed[p].data();
    }
    HalftonePackedRows(halftoners, rows, set.count, job.width, y, job.options.mode.planes[set.first].bitsPerPixel,
                       packedRows, windows);
    for (int k = 0; k < set.count; ++k) {
        const int p = set.first + k;
        SetPlaneEntry(line.planes[p], job.width, windows[k], packedRows[k]);
        inked[p] = windows[k].inked;
    }
}

namespace {

// Hands the line over on the caller's thread and counts the row.
std::string ProduceRow(LineJob& job, const RasterLine& line, bool inked) {
    if (!ProduceLine(CallerSide(job), line, inked)) return job.result.error;
    ++job.row;
    return {};
}

bool StopRaised(const LineJob& job) { return job.options.stop != nullptr && *job.options.stop != 0; }

// Takes the caller's stop as the job's reason once the rows in flight have reached the module: a
// failure of one of them came before the stop, as on one thread, and stands instead.
void TakeStop(LineJob& job) {
    SettleRowPipeline(job);
    if (!job.result.error.empty()) return;
    const int stop = *job.options.stop;
    job.result.stoppedBy = stop;
    Fail(job, PageText(job) + ", line " + std::to_string(job.row) + ": " +
                  (stop > 0 ? "stopped by signal " + std::to_string(stop) + " (" + strsignal(stop) + ")"
                            : std::string("the job was cancelled")));
}

// The answer to a row the pipeline has no slot for: its output stage failed, or the caller
// raised the stop while the row waited for room.
std::string NoSlot(LineJob& job) {
    if (StopRaised(job)) TakeStop(job);
    return Failed(job);
}

// Whether a row may be sent now; sets the error otherwise.
bool RowAllowed(LineJob& job) {
    if (job.pipeline != nullptr && RowPipelineFailed(*job.pipeline)) SettleRowPipeline(job);
    if (!job.result.error.empty()) return false;
    if (StopRaised(job)) {
        TakeStop(job);
        return false;
    }
    if (!job.pageOpen) {
        Fail(job, "a row was sent outside a page");
        return false;
    }
    if (job.row >= job.height) {
        Fail(job, PageText(job) + " has " + std::to_string(job.height) + " lines; a further row was sent");
        return false;
    }
    return true;
}

}  // namespace

std::string CheckPageSize(const PrintMode& mode, int32_t width, int64_t height, int32_t pageNumber,
                          const char* widthHint) {
    const std::string name = "page " + std::to_string(pageNumber) + " ";
    if (width < 1 || height < 1) return name + "is empty";
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const int bits = mode.planes[p].bitsPerPixel;
        const int32_t widest = kMaxPlaneLineBytes * 8 / bits;
        if (width > widest) {
            return name + "is " + std::to_string(width) + " pixels wide; at " + std::to_string(bits) +
                   " bits per pixel a line holds at most " + std::to_string(widest) + widthHint;
        }
    }
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels) {
        return name + "is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than the " + std::to_string(kMaxImagePixels) + " a page may have";
    }
    return {};
}

std::string CheckPageModeWidth(const JobOptions& options, int32_t jobWidth, int32_t width, int32_t pageNumber) {
    if (!options.pageMode || width <= jobWidth) return {};
    return "page " + std::to_string(pageNumber) + " is " + std::to_string(width) + " pixels wide, wider than the " +
           std::to_string(jobWidth) + " of the page-mode job's first pages (give --width)";
}

std::string StartLineJob(LineJob& job, const JobOptions& options, int32_t jobWidth, std::FILE* out,
                         JobRecord* record) {
    job.options = options;
    job.planeSetCount = MakePlaneSets(options.mode, options.dither, job.planeSets);
    job.jobWidth = jobWidth;
    job.out = out;
    job.record = record;
    job.progress.out = options.progress;
    job.progress.started = std::chrono::steady_clock::now();
    // A job without pages may have no width; any other width must fit a line.
    const std::string error = jobWidth == 0 ? std::string() : CheckPageSize(options.mode, jobWidth, 1, 1);
    if (!error.empty()) {
        Fail(job, "the job width of " + std::to_string(jobWidth) + " pixels cannot be printed: " + error);
        return job.result.error;
    }
    job.opened = true;  // from here on EndLineJob releases the handle, whatever OutputOpen answers
    if (!CheckStatus(CallerSide(job), Place::kJob, 0, "OutputOpen", OutputOpen(&job.handle), OutputOpened)) {
        return job.result.error;
    }
    // Page-mode pages keep the first page's buffers, so they are all set up at the job width.
    const PrintSettings settings = MakeSettings(options.mode, options.pageMode, jobWidth);
    CheckStatus(CallerSide(job), Place::kJob, 0, "OutputInitTwo",
                OutputInitTwo(&job.handle, &settings, OutputInterfaceVersion));
    if (job.result.error.empty() && options.threads > 1) StartRowPipeline(job);
    return job.result.error;
}

std::string StartLinePage(LineJob& job, int32_t width, int32_t height) {
    if (!job.result.error.empty()) return job.result.error;
    if (!job.opened || job.pageOpen) {
        Fail(job, "a page was started outside a job or inside another page");
        return job.result.error;
    }
    const PrintMode& mode = job.options.mode;
    if (std::string error = CheckPageSize(mode, width, height, job.result.pages + 1); !error.empty()) {
        Fail(job, std::move(error));
        return job.result.error;
    }
    if (std::string error = CheckPageModeWidth(job.options, job.jobWidth, width, job.result.pages + 1);
        !error.empty()) {
        Fail(job, std::move(error));
        return job.result.error;
    }
    const PrintSettings settings = MakeSettings(mode, job.options.pageMode, job.options.pageMode ? job.jobWidth : width);
    if (!CheckStatus(CallerSide(job), Place::kPage, 0, "OutputInitPart", OutputInitPart(&job.handle, &settings))) {
        return job.result.error;
    }

    job.width = width;
    job.height = height;
    job.row = 0;
    job.pageOpen = true;
    job.ink = MakeInkRow(mode.colorMode, width);
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        job.halftoners[p] = MakeHalftoner(job.options.dither, mode.planes[p].levelCount, width);
        job.packed[p].assign(static_cast<size_t>(PackedBytes(width, mode.planes[p].bitsPerPixel)) + 1, 0);
    }
    if (job.record != nullptr) {
        HandedPage& handed = job.record->pages.emplace_back();
        handed.width = width;
        handed.height = height;
        for (int p = 0; p < mode.sourcePlanes; ++p) {
            handed.bytesPerLine[p] = PackedBytes(width, mode.planes[p].bitsPerPixel);
            handed.planes[p].assign(static_cast<size_t>(handed.bytesPerLine[p]) * height, 0);
        }
    }
    job.pipelinePage = false;
    if (const StreamWatch* watch = job.options.watch) watch->pageStart(watch->context, width, height, job.jobWidth);
    return {};
}

namespace {

// Sizes the pipeline's rows for the page at its first row that goes through them; the pipeline is
// idle then, as the rows before (packed ones, or the last page's) have all reached the module.
void PipelinePage(LineJob& job) {
    if (job.pipelinePage) return;
    StartPipelinePage(job);
    job.pipelinePage = true;
}

// Hands the row to the stages: fill puts what it came as into the slot.
template <typename Fill>
std::string QueueToPipeline(LineJob& job, RowSlot::Given given, Fill fill) {
    PipelinePage(job);
    RowSlot* slot = NextRowSlot(*job.pipeline);
    if (slot == nullptr) return NoSlot(job);
    slot->row = job.row;
    slot->given = given;
    fill(*slot);
    slot->line.lineNumber = job.row;
    QueueRow(*job.pipeline);
    ++job.row;
    return {};
}

// Prepares every plane of the row on the caller's thread into line, plane p from what source(p)
// gives (its levels or packed pixels); true when any plane has ink.
template <typename Source>
bool PreparePlanes(LineJob& job, RasterLine& line, Source source) {
    std::memset(&line, 0, sizeof line);
    line.lineNumber = job.row;
    bool inked = false;
    for (int p = 0; p < job.options.mode.sourcePlanes; ++p) {
        PlaneRow row = source(p);
        row.packed = job.packed[p].data();
        inked = PreparePlane(job, p, row, line.planes[p]) || inked;
    }
    return inked;
}

}  // namespace

std::string SendImageRow(LineJob& job, PixelKind kind, const uint16_t* samples) {
    if (!RowAllowed(job)) return Failed(job);
    ShowProgress(job);
    if (job.pipeline != nullptr) {
        return QueueToPipeline(job, RowSlot::Given::Samples, [&](RowSlot& slot) {
            slot.kind = kind;
            std::copy_n(samples, static_cast<size_t>(job.width) * ChannelCount(kind), slot.samples.data());
        });
    }
    const auto start = Clock::now();
    SeparateSamples(job, kind, samples, job.ink);
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.lineNumber = job.row;
    bool planeInked[kMaxSourcePlanes] = {};
    for (int s = 0; s < job.planeSetCount; ++s) {
        PrepareInkSet(job, job.planeSets[s], job.row, job.ink, job.packed, line, planeInked);
    }
    const bool inked = std::find(planeInked, planeInked + job.options.mode.sourcePlanes, true) !=
                       planeInked + job.options.mode.sourcePlanes;
    job.result.separateSeconds += SecondsSince(start);
    return ProduceRow(job, line, inked);
}

std::string SendLevelRow(LineJob& job, const uint8_t* const levels[kMaxSourcePlanes]) {
    if (!RowAllowed(job)) return Failed(job);
    ShowProgress(job);
    const PrintMode& mode = job.options.mode;
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const int top = mode.planes[p].levelCount - 1;
        const uint8_t* row = levels[p];
        const uint8_t* high = std::find_if(row, row + job.width, [top](uint8_t v) { return v > top; });
        if (high != row + job.width) {
            Fail(job, PageText(job) + ", line " + std::to_string(job.row) + ": level " + std::to_string(*high) +
                          " of plane " + mode.planes[p].letter + " lies above its highest level " +
                          std::to_string(top));
            return Failed(job);
        }
    }
    if (job.pipeline != nullptr) {
        return QueueToPipeline(job, RowSlot::Given::Levels, [&](RowSlot& slot) {
            for (int p = 0; p < mode.sourcePlanes; ++p) std::copy_n(levels[p], job.width, slot.levels[p].data());
        });
    }
    RasterLine line;
    const bool inked = PreparePlanes(job, line, [&](int p) {
        PlaneRow row;
        row.given = levels[p];
        return row;
    });
    return ProduceRow(job, line, inked);
}

std::string SendPackedRow(LineJob& job, const uint8_t* const packed[kMaxSourcePlanes], int32_t offset) {
    if (!RowAllowed(job)) return Failed(job);
    ShowProgress(job);
    const PrintMode& mode = job.options.mode;
    if (offset < 0 || offset >= job.width) {
        Fail(job, PageText(job) + ", line " + std::to_string(job.row) + ": packed pixels placed " +
                      std::to_string(offset) + " pixels into a line of " + std::to_string(job.width));
        return Failed(job);
    }
    // Packed values cannot be checked against the levels, so only planes whose levels fill their
    // bits take them.
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const int bits = mode.planes[p].bitsPerPixel;
        if (mode.planes[p].levelCount != 1 << bits) {
            Fail(job, std::string("plane ") + mode.planes[p].letter + " has " + std::to_string(mode.planes[p].levelCount) +
                          " levels at " + std::to_string(bits) + " bits per pixel and takes no packed rows");
            return job.result.error;
        }
    }
    // A packed row costs no halftoning, less than a hand-over to the stages would: the rows in
    // flight reach the module first, and this one goes on the caller's thread.
    SettleRowPipeline(job);
    if (!job.result.error.empty()) return job.result.error;
    RasterLine line;
    const bool inked = PreparePlanes(job, line, [&](int p) {
        PlaneRow row;
        row.placed = packed[p];
        row.offset = offset;
        return row;
    });
    return ProduceRow(job, line, inked);
}

std::string SendBlankRows(LineJob& job, int32_t count) {
    if (count == 0) return job.result.error;
    if (!RowAllowed(job)) return Failed(job);
    if (count < 0 || count > job.height - job.row) {
        Fail(job, PageText(job) + " has " + std::to_string(job.height) + " lines; " + std::to_string(count) +
                      " blank rows from row " + std::to_string(job.row) + " pass its end");
        return Failed(job);
    }
    job.row += count;
    return {};
}

namespace {

// The module's page end of the open page, its rows in flight settled.
std::string EndOpenPage(LineJob& job) {
    job.pageOpen = false;
    job.result.lines += job.row;
    const OutputSide side = CallerSide(job);
    const OutputChunkList* list = nullptr;
    if (job.options.pageMode) {
        // The form feed sends the last band only when it lies wholly inside the feed length, so
        // the page is fed in whole bands.
        const int32_t feed = (job.height + kLinesPerBand - 1) / kLinesPerBand * kLinesPerBand;
        const int16_t status = TimedCall(side, [&] { return OutputFormFeedThree(&job.handle, &list, feed); });
        if (!SendAndAcknowledge(side, Place::kPage, 0, "OutputFormFeedThree", status, list)) return job.result.error;
    } else {
        const int16_t status = TimedCall(side, [&] { return OutputFlushThree(&job.handle, &list); });
        if (!SendAndAcknowledge(side, Place::kPage, 0, "OutputFlushThree", status, list)) return job.result.error;
    }
    if (!SendPage(side)) return job.result.error;
    ++job.result.pages;
    if (const StreamWatch* watch = job.options.watch) watch->pageEnd(watch->context);
    return {};
}

}  // namespace

std::string EndLinePage(LineJob& job) {
    SettleRowPipeline(job);
    if (!job.result.error.empty()) return job.result.error;
    if (!job.pageOpen) {
        Fail(job, "a page was ended that was not started");
        return job.result.error;
    }
    return EndOpenPage(job);
}

std::string EndLineJob(LineJob& job) {
    // The rows in flight reach the module first, as they would have one by one.
    SettleRowPipeline(job);
    // A stop that ends its page ends the job as if no stop had come; its reason is set aside
    // meanwhile, so that a failure on the way is the job's answer.
    std::string stop;
    if (job.result.stoppedBy != 0 && job.options.stopPolicy == StopPolicy::EndPage) {
        stop = std::move(job.result.error);
        job.result.error.clear();
    }
    // After a failure the open page is left as it is: the module or the output refused already.
    if (job.pageOpen && job.result.error.empty()) EndOpenPage(job);
    // No thread of the job outlives it.
    job.pipeline.reset();
    const OutputSide side = CallerSide(job);
    if (job.opened && job.result.error.empty() && job.options.pageMode) {
        const OutputChunkList* list = nullptr;
        const int16_t status = TimedCall(side, [&] { return OutputFlushThree(&job.handle, &list); });
        if (SendAndAcknowledge(side, Place::kJobEnd, 0, "OutputFlushThree", status, list)) SendPage(side);
    }
    ClearProgress(job.progress);
    if (job.opened) {
        if (job.record != nullptr) job.record->calls.push_back({"OutputClose", OutputOk});
        OutputClose(&job.handle);
        job.opened = false;
    }
    if (job.out != nullptr) FlushOutput(side);
    if (!stop.empty()) {
        if (job.result.error.empty()) {
            job.result.error = std::move(stop);
        } else {
            job.result.stoppedBy = 0;
        }
    }
    return job.result.error;
}

}  // namespace bandjet::print
