// The driver loop over the exported calls, a row at a time: open, job setup, per page setup, one
// producing call and its acknowledgement per inked line, the page end, close. Every status is
// checked; the first refusal or write error ends the job.
#include "print/line_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "modes/mode_key.h"
#include "print/colour_profiles.h"
#include "print/image_limits.h"
#include "print/raster_packing.h"

namespace bandjet::print {
namespace {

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

std::string PageText(const LineJob& job) { return "page " + std::to_string(job.result.pages + 1); }

// Records the first failure only; later ones follow from it.
void Fail(LineJob& job, std::string error) {
    if (job.result.error.empty()) job.result.error = std::move(error);
}

// Where a call was made, named in the message when the module refuses it; the text is made only
// then, so a line's call costs no string.
enum class Place { kJob, kPage, kLine, kJobEnd };

std::string PlaceText(const LineJob& job, Place place) {
    switch (place) {
        case Place::kJob: return {};
        case Place::kPage: return PageText(job) + ": ";
        case Place::kLine: return PageText(job) + ", line " + std::to_string(job.row) + ": ";
        case Place::kJobEnd: return "end of job: ";
    }
    return {};
}

bool Check(LineJob& job, Place place, const char* call, int16_t status, int16_t expected = OutputOk) {
    if (job.record != nullptr) job.record->calls.push_back({call, status});
    if (status == expected) return true;
    Fail(job, PlaceText(job, place) + "the module refused " + call + " with status " + std::to_string(status) + " (" +
                  StatusName(status) + ")");
    return false;
}

bool WriteFailed(LineJob& job) {
    job.writeFailed = job.writeFailed || job.result.error.empty();
    Fail(job, "cannot write to " + job.options.outputName + ": " + std::strerror(errno));
    return false;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One of the module's calls, its time counted.
template <typename Call>
int16_t Timed(LineJob& job, Call call) {
    const auto start = Clock::now();
    const int16_t status = call();
    job.result.moduleSeconds += SecondsSince(start);
    return status;
}

bool Send(LineJob& job, const OutputChunkList* list) {
    const auto start = Clock::now();
    for (int16_t i = 0; list != nullptr && i < list->count; ++i) {
        const OutputChunk& chunk = list->entries[i];
        if (job.options.streamCopy != nullptr) {
            job.options.streamCopy->insert(job.options.streamCopy->end(), chunk.data, chunk.data + chunk.length);
        }
        if (job.options.streamCopyFile != nullptr &&
            std::fwrite(chunk.data, 1, chunk.length, job.options.streamCopyFile) != chunk.length) {
            Fail(job, std::string("cannot keep a copy of the stream: ") + std::strerror(errno));
            return false;
        }
        if (job.options.wholePages) {
            job.pending.insert(job.pending.end(), chunk.data, chunk.data + chunk.length);
        } else if (std::fwrite(chunk.data, 1, chunk.length, job.out) != chunk.length) {
            return WriteFailed(job);
        }
        job.result.bytes += chunk.length;
    }
    job.result.writeSeconds += SecondsSince(start);
    return true;
}

// Sends what the page has collected and flushes it, so it leaves in one piece.
bool SendPage(LineJob& job) {
    if (!job.options.wholePages) return true;
    const auto start = Clock::now();
    const size_t size = job.pending.size();
    const bool written = std::fwrite(job.pending.data(), 1, size, job.out) == size && std::fflush(job.out) == 0;
    job.pending.clear();
    job.result.writeSeconds += SecondsSince(start);
    return written || WriteFailed(job);
}

// A producing call's status, then its chunks, then the acknowledgement that they were sent.
bool SendAndAcknowledge(LineJob& job, Place place, const char* call, int16_t status, const OutputChunkList* list) {
    return Check(job, place, call, status) && Send(job, list) &&
           Check(job, place, "OutputCompleteThree", Timed(job, [&] { return OutputCompleteThree(&job.handle); }));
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

// Trims plane p's packed row, now in job.packed[p], to its inked window in the line entry; false
// when the plane's row has no ink.
bool PreparePlane(LineJob& job, int p, const InkWindow& window, RasterPlane& entry) {
    entry.width = static_cast<int16_t>(job.width);
    entry.left = static_cast<int16_t>(window.left);
    entry.right = static_cast<int16_t>(window.right);
    entry.data = nullptr;
    if (!window.inked) return false;
    entry.data = job.packed[p].data();
    if (job.record != nullptr && !job.record->pages.empty()) {
        HandedPage& handed = job.record->pages.back();
        std::memcpy(handed.planes[p].data() + static_cast<size_t>(handed.bytesPerLine[p]) * job.row,
                    job.packed[p].data(), static_cast<size_t>(handed.bytesPerLine[p]));
    }
    return true;
}

// Hands the prepared line over when any plane has ink; the module fills left-out lines and skips
// empty bands itself.
std::string ProduceLine(LineJob& job, const RasterLine& line, bool inked) {
    if (inked) {
        const OutputChunkList* list = nullptr;
        const int16_t status = Timed(job, [&] { return OutputProduceThree(&job.handle, &line, &list); });
        if (!SendAndAcknowledge(job, Place::kLine, "OutputProduceThree", status, list)) return job.result.error;
        ++job.result.linesProduced;
    }
    ++job.row;
    return {};
}

// Whether a row may be sent now; sets the error otherwise.
bool RowAllowed(LineJob& job) {
    if (!job.result.error.empty()) return false;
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

std::string StartLineJob(LineJob& job, const JobOptions& options, int32_t jobWidth, std::FILE* out,
                         JobRecord* record) {
    job.options = options;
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
    if (!Check(job, Place::kJob, "OutputOpen", OutputOpen(&job.handle), OutputOpened)) return job.result.error;
    // Page-mode pages keep the first page's buffers, so they are all set up at the job width.
    const PrintSettings settings = MakeSettings(options.mode, options.pageMode, jobWidth);
    Check(job, Place::kJob, "OutputInitTwo", OutputInitTwo(&job.handle, &settings, OutputInterfaceVersion));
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
    if (job.options.pageMode && width > job.jobWidth) {
        Fail(job, PageText(job) + " is " + std::to_string(width) + " pixels wide, wider than the job's " +
                      std::to_string(job.jobWidth));
        return job.result.error;
    }
    const PrintSettings settings = MakeSettings(mode, job.options.pageMode, job.options.pageMode ? job.jobWidth : width);
    if (!Check(job, Place::kPage, "OutputInitPart", OutputInitPart(&job.handle, &settings))) return job.result.error;

    job.width = width;
    job.height = height;
    job.row = 0;
    job.pageOpen = true;
    job.ink = MakeInkRow(mode.colorMode, width);
    job.levels.assign(static_cast<size_t>(width), 0);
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
    return {};
}

std::string SendImageRow(LineJob& job, PixelKind kind, const uint16_t* samples) {
    if (!RowAllowed(job)) return job.result.error;
    ShowProgress(job);
    const auto start = Clock::now();
    const PrintMode& mode = job.options.mode;
    if (job.options.colour != nullptr) samples = ConvertRow(*job.options.colour, &kind, samples, job.width);
    SeparatePixels(samples, kind, job.width, mode.colorMode, job.ink);
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.lineNumber = job.row;
    bool inked = false;
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        InkWindow window;
        HalftonePackedRow(job.halftoners[p], job.ink.ink[p].data(), job.width, job.row, mode.planes[p].bitsPerPixel,
                          job.packed[p].data(), &window);
        inked = PreparePlane(job, p, window, line.planes[p]) || inked;
    }
    job.result.separateSeconds += SecondsSince(start);
    return ProduceLine(job, line, inked);
}

std::string SendLevelRow(LineJob& job, const uint8_t* const levels[kMaxSourcePlanes]) {
    if (!RowAllowed(job)) return job.result.error;
    ShowProgress(job);
    const PrintMode& mode = job.options.mode;
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.lineNumber = job.row;
    bool inked = false;
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const int top = mode.planes[p].levelCount - 1;
        const uint8_t* row = levels[p];
        const uint8_t* high = std::find_if(row, row + job.width, [top](uint8_t v) { return v > top; });
        if (high != row + job.width) {
            Fail(job, PageText(job) + ", line " + std::to_string(job.row) + ": level " + std::to_string(*high) +
                          " of plane " + mode.planes[p].letter + " lies above its highest level " +
                          std::to_string(top));
            return job.result.error;
        }
        InkWindow window;
        window.inked = FindInkWindow(row, job.width, &window.left, &window.right);
        if (window.inked) PackLevels(row, job.width, mode.planes[p].bitsPerPixel, job.packed[p].data());
        inked = PreparePlane(job, p, window, line.planes[p]) || inked;
    }
    return ProduceLine(job, line, inked);
}

std::string SendPackedRow(LineJob& job, const uint8_t* const packed[kMaxSourcePlanes], int32_t offset) {
    if (!RowAllowed(job)) return job.result.error;
    ShowProgress(job);
    const PrintMode& mode = job.options.mode;
    if (offset < 0 || offset >= job.width) {
        Fail(job, PageText(job) + ", line " + std::to_string(job.row) + ": packed pixels placed " +
                      std::to_string(offset) + " pixels into a line of " + std::to_string(job.width));
        return job.result.error;
    }
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.lineNumber = job.row;
    bool inked = false;
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        // Packed values cannot be checked against the levels, so only planes whose levels fill
        // their bits take them.
        const int bits = mode.planes[p].bitsPerPixel;
        if (mode.planes[p].levelCount != 1 << bits) {
            Fail(job, std::string("plane ") + mode.planes[p].letter + " has " + std::to_string(mode.planes[p].levelCount) +
                          " levels at " + std::to_string(bits) + " bits per pixel and takes no packed rows");
            return job.result.error;
        }
        PlacePackedPixels(packed[p], job.width - offset, offset, bits, job.packed[p].data());
        inked = PreparePlane(job, p, FindPackedInkWindow(job.packed[p].data(), job.width, bits), line.planes[p]) || inked;
    }
    return ProduceLine(job, line, inked);
}

std::string SendBlankRows(LineJob& job, int32_t count) {
    if (count == 0) return job.result.error;
    if (!RowAllowed(job)) return job.result.error;
    if (count < 0 || count > job.height - job.row) {
        Fail(job, PageText(job) + " has " + std::to_string(job.height) + " lines; " + std::to_string(count) +
                      " blank rows from row " + std::to_string(job.row) + " pass its end");
        return job.result.error;
    }
    job.row += count;
    return {};
}

std::string StopRequested(LineJob& job) {
    const int stop = job.options.stop != nullptr ? *job.options.stop : 0;
    if (stop == 0) return {};
    job.result.stoppedBy = stop;
    Fail(job, PageText(job) + ", line " + std::to_string(job.row) + ": stopped by signal " + std::to_string(stop) +
                  " (" + strsignal(stop) + ")");
    return job.result.error;
}

std::string EndLinePage(LineJob& job) {
    if (!job.result.error.empty()) return job.result.error;
    if (!job.pageOpen) {
        Fail(job, "a page was ended that was not started");
        return job.result.error;
    }
    job.pageOpen = false;
    job.result.lines += job.row;
    const OutputChunkList* list = nullptr;
    if (job.options.pageMode) {
        // The form feed sends the last band only when it lies wholly inside the feed length, so
        // the page is fed in whole bands.
        const int32_t feed = (job.height + kLinesPerBand - 1) / kLinesPerBand * kLinesPerBand;
        const int16_t status = Timed(job, [&] { return OutputFormFeedThree(&job.handle, &list, feed); });
        if (!SendAndAcknowledge(job, Place::kPage, "OutputFormFeedThree", status, list)) return job.result.error;
    } else {
        const int16_t status = Timed(job, [&] { return OutputFlushThree(&job.handle, &list); });
        if (!SendAndAcknowledge(job, Place::kPage, "OutputFlushThree", status, list)) return job.result.error;
    }
    if (!SendPage(job)) return job.result.error;
    ++job.result.pages;
    return {};
}

std::string EndLineJob(LineJob& job) {
    // After a failure the open page is left as it is: the module or the output refused already.
    if (job.pageOpen) EndLinePage(job);
    if (job.opened && job.result.error.empty() && job.options.pageMode) {
        const OutputChunkList* list = nullptr;
        const int16_t status = Timed(job, [&] { return OutputFlushThree(&job.handle, &list); });
        if (SendAndAcknowledge(job, Place::kJobEnd, "OutputFlushThree", status, list)) SendPage(job);
    }
    ClearProgress(job.progress);
    if (job.opened) {
        if (job.record != nullptr) job.record->calls.push_back({"OutputClose", OutputOk});
        OutputClose(&job.handle);
        job.opened = false;
    }
    if (job.out != nullptr && std::fflush(job.out) != 0) WriteFailed(job);
    return job.result.error;
}

}  // namespace bandjet::print
