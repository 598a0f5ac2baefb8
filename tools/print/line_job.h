// The print job a row at a time: a driver that reads its pages line by line (a raster filter, a
// printer application, the bandjet command) hands over one row after the other and never holds
// a whole page. Every call returns "" on success or the reason the job stopped; after the first
// failure, or the caller's stop, every further call returns that same reason, and EndLineJob
// still releases the module. A row call refuses its row once the caller has raised the stop.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bandjet/output.h"
#include "print/halftone.h"
#include "print/image.h"
#include "print/print_mode.h"
#include "print/progress_line.h"
#include "print/separation.h"

namespace bandjet::print {

struct ColourProfiles;

// Bytes one plane's line may take so that a band of 16 coded lines always fits the module's
// band block (62464 bytes with its header), whatever the coding costs.
inline constexpr int32_t kMaxPlaneLineBytes = 3840;

// The most threads a job runs (its stages use no more than a few beyond its planes).
inline constexpr int kMaxJobThreads = 64;

// The memory a job may take unless told otherwise: 512 MiB, the tools' default budget.
inline constexpr uint64_t kDefaultJobMemoryBudget = uint64_t{512} << 20;

// What a stop does to the page in print.
enum class StopPolicy {
    LeavePage,  // nothing more of the page is sent: with whole pages, its bytes never go out
    EndPage,    // the page is ended with the module's page end: the printer gets whole pages
};

// The value a caller raises the stop with when no signal asked for it (a cancel it learnt of).
inline constexpr std::sig_atomic_t kStopCancelled = -1;

// Follows the stream as the job writes it: every chunk's bytes in stream order (from the thread
// that writes them, the caller's or the pipeline's output stage), and the start and the end of
// each page in between, from the caller's thread, once everything before them was handed over.
struct StreamWatch {
    void* context = nullptr;
    void (*bytes)(void* context, const uint8_t* data, size_t size) = nullptr;
    // A page begins (width x height pixels; jobWidth is the job's widest, a page-mode strip's) or
    // has ended.
    void (*pageStart)(void* context, int32_t width, int32_t height, int32_t jobWidth) = nullptr;
    void (*pageEnd)(void* context) = nullptr;
};

struct JobOptions {
    PrintMode mode;
    bool pageMode = false;
    Dither dither = Dither::Diffusion;
    std::FILE* progress = nullptr;  // where to show "page p/n line y/h" while running, or null
    std::vector<uint8_t>* streamCopy = nullptr;  // also collects the stream when not null
    std::FILE* streamCopyFile = nullptr;         // also receives the stream when not null
    const StreamWatch* watch = nullptr;          // also follows the stream when not null
    // The memory the job's readers may take (an interlaced PNG or a progressive JPEG is decoded
    // whole); a page that needs more is refused before it is read. 512 MiB, the tools' default
    // budget (decode::kDefaultMemoryBudget, which the file job checks it equals).
    uint64_t maxMemory = kDefaultJobMemoryBudget;
    // Each page's bytes go out in one write once the page is complete, so a reader of a pipe or
    // a device never gets part of a page, whatever stops the job.
    bool wholePages = false;
    // The caller's stop: once this holds a signal number (a handler may set it) or kStopCancelled,
    // the job takes no further row, and the open page is ended or left as stopPolicy says. The
    // job reads it on the caller's thread only: before each row, and while it waits for room
    // for one.
    const volatile std::sig_atomic_t* stop = nullptr;
    StopPolicy stopPolicy = StopPolicy::LeavePage;
    std::string outputName = "the output";  // how write errors name the output
    // Image rows go through these profiles before the separation when not null (colour_profiles.h).
    ColourProfiles* colour = nullptr;
    // Threads working on the job, the caller's included. 1 does everything on the caller's thread
    // as each row arrives; more run separating, halftoning each plane and the module with its
    // writes as stages over a few dozen rows in flight, with the same stream as the result.
    int threads = 1;
};

// One exported call and its status, in call order.
struct CallRecord {
    const char* call;
    int16_t status;
};

// The halftoned, packed planes of one page exactly as they were handed to the module (lines
// that were left out are all zero).
struct HandedPage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine[kMaxSourcePlanes] = {};
    std::vector<uint8_t> planes[kMaxSourcePlanes];
};

// What a test wants to see of a job: the calls and the planes handed over.
struct JobRecord {
    std::vector<CallRecord> calls;
    std::vector<HandedPage> pages;
};

struct JobResult {
    std::string error;        // empty on success
    int32_t pages = 0;
    int64_t lines = 0;        // raster lines of all pages
    int64_t linesProduced = 0;  // lines handed over (lines without ink are left out)
    int64_t bytes = 0;        // bytes written to the output
    // The stop's value (a signal number, or kStopCancelled) when the stop ended the job as its
    // policy says, error then holding the stop's reason; 0 when no stop did.
    int stoppedBy = 0;
    // Seconds in each stage: separating and halftoning the rows, the module's calls, writing
    // its chunks to the output.
    double separateSeconds = 0;
    double moduleSeconds = 0;
    double writeSeconds = 0;
};

// Why a page of this size cannot be printed in the mode (too wide for a line or a band, or more
// pixels than a page may have), or "". Callers check before drawing or scaling a page; widthHint
// ends the reason a page is too wide.
std::string CheckPageSize(const PrintMode& mode, int32_t width, int64_t height, int32_t pageNumber,
                          const char* widthHint = " (try --width)");

// Why a page of this width cannot join the job, or "": a page-mode job's width is set before its
// pages, so a later, wider page cannot join it. pageNumber counts as the caller's messages do.
std::string CheckPageModeWidth(const JobOptions& options, int32_t jobWidth, int32_t width, int32_t pageNumber);

// The stages a job with more than one thread runs its rows through (row_pipeline.h); ending it
// stops and joins its threads.
struct RowPipeline;
struct RowPipelineEnd {
    void operator()(RowPipeline* pipeline) const;
};

// Planes halftoned together, each set one stage of the pipeline: consecutive planes of one depth,
// up to kPlaneSetSize of them under error diffusion (which runs them side by side), each plane
// alone under ordered dithering.
struct PlaneSet {
    int first = 0;
    int count = 1;
};

// A job in progress. Fill nothing in yourself: StartLineJob sets it up. Between calls the caller
// may read pageOpen, row, writeFailed and result; with a pipeline, result's counters and the
// record catch up with the rows sent whenever a call returns a failure and after EndLinePage.
struct LineJob {
    JobOptions options;
    OutputHandle handle = nullptr;
    bool opened = false;
    bool pageOpen = false;
    int32_t jobWidth = 0;   // the widest page (page-mode pages all keep this width)
    int32_t pageCount = 0;  // pages the job will have when the caller knows it, for progress only
    std::FILE* out = nullptr;
    JobRecord* record = nullptr;
    JobResult result;
    std::vector<uint8_t> pending;  // the page's bytes so far, when pages go out whole
    bool writeFailed = false;  // the first failure was the output refusing bytes

    // The page being printed.
    int32_t width = 0;
    int32_t height = 0;
    int32_t row = 0;  // rows received so far
    InkRow ink;
    Halftoner halftoners[kMaxSourcePlanes];
    std::vector<uint8_t> packed[kMaxSourcePlanes];
    PlaneSet planeSets[kMaxSourcePlanes];  // the job's, from its mode and dither
    int planeSetCount = 0;

    ProgressLine progress;  // "page p/n, line y/h" while running, when options.progress is set

    std::unique_ptr<RowPipeline, RowPipelineEnd> pipeline;  // null: every row on the caller's thread
    // Whether the pipeline's rows are sized for the page: done with its first image or level row,
    // so a page of packed rows alone never pays for them.
    bool pipelinePage = false;
};

// Opens the module and sets the job up; jobWidth is the widest page width (page-mode jobs need
// it up front). out receives the stream in chunk order; record may be null.
std::string StartLineJob(LineJob& job, const JobOptions& options, int32_t jobWidth, std::FILE* out,
                         JobRecord* record);

// Sets up the next page (checked against the mode's limits and, in page mode, the job width).
std::string StartLinePage(LineJob& job, int32_t width, int32_t height);

// One row of source pixels, ChannelCount(kind) 16-bit samples each as in Image: separated,
// halftoned, packed, trimmed to its inked window, left out when it has no ink.
std::string SendImageRow(LineJob& job, PixelKind kind, const uint16_t* samples);

// One row already at the mode's levels: one level byte per pixel for each source plane. A level
// at or above the plane's level count is refused. Packed, trimmed and left out like image rows.
std::string SendLevelRow(LineJob& job, const uint8_t* const levels[kMaxSourcePlanes]);

// One row already packed at each source plane's bits per pixel, as the raster of a page at the
// mode's own levels comes: each plane's job width - offset pixels, placed offset blank pixels
// into the line (0 <= offset < width). Only planes whose levels fill their bits take packed
// rows. Trimmed and left out like image rows.
std::string SendPackedRow(LineJob& job, const uint8_t* const packed[kMaxSourcePlanes], int32_t offset);

// Passes over count rows without ink (a top margin, say) at no cost, as blank rows are left out.
std::string SendBlankRows(LineJob& job, int32_t count);

// Ends the page with the module's page end (a flush, or in page mode a form feed over the page's
// whole bands). A page ended before all its rows came keeps what was sent. After a stop it
// answers the stop's reason and leaves the open page to EndLineJob.
std::string EndLinePage(LineJob& job);

// Ends an open page, ends a page-mode job and releases the module; the same call aborts a job
// cleanly at any point. The output is flushed; job.result holds the counters. After a failure,
// or a stop that leaves its page, the open page is left as it is; after a stop that ends its
// page, the page and the job end as they would without the stop, and a failure on the way
// takes the stop's place (stoppedBy is then 0).
std::string EndLineJob(LineJob& job);

}  // namespace bandjet::print
