// The raster callbacks. PAPPL hands the lines of a PWG or Apple raster document with its own
// page header (colour space and depth). Each page is planned and each line handed over by the
// CUPS filter's own raster code: separated and halftoned to the job's print mode (or passed
// through when it is at the mode's levels already), packed and trimmed by the line job, and lines
// without ink are left out. A cancelled job ends its current page with the module's page end and
// starts no other; a device write error stops the job at once; a page that receives fewer lines
// than its header announces fails the job once the page is ended. Either way the device holds a
// stream of whole pages, up to the point where the device itself failed.
#include "printer_app/raster_callbacks.h"

#include <csignal>
#include <cstring>
#include <new>
#include <string>

#include "print/line_job.h"
#include "print/print_mode.h"
#include "printer_app/device_stream.h"
#include "printer_app/job_colour.h"
#include "printer_app/job_failure.h"
#include "printer_app/job_order.h"
#include "printer_app/printer_drivers.h"
#include "printer_app/raw_stream.h"
#include "raster/page_header.h"
#include "raster/raster_page.h"

namespace bandjet::printer_app {
namespace {

struct RasterJob {
    print::ColourProfiles colour;  // the job's output profile, when it has one; outlives the line job's use
    print::LineJob line;
    print::PrintMode mode;
    DeviceStream stream;
    cups::RasterLayout layout;  // of the page in print
    cups::RowScratch scratch;
    int32_t pages = 0;  // pages started, for messages (PAPPL's own page numbers vary by format)
    uint32_t linesReceived = 0;  // of the page in print, to tell a page cut short from a whole one
    std::sig_atomic_t stop = 0;  // the line job's stop, raised once the job is cancelled
    bool failed = false;
};

RasterJob* JobOf(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

bool Fail(pappl_job_t* job, RasterJob* raster, const std::string& message,
          FailureKind kind = FailureKind::Printable) {
    if (raster != nullptr) raster->failed = true;
    return FailJob(job, message, kind);
}

// A failure of the line job: the device refusing bytes, or the page that cannot be printed.
bool FailLine(pappl_job_t* job, RasterJob* raster, const std::string& error) {
    return Fail(job, raster, error, raster->line.writeFailed ? FailureKind::System : FailureKind::Printable);
}

// Raises the line job's stop once the job is cancelled: the job takes no further row and ends the
// open page properly. Whether the job is cancelled.
bool NoteCancel(pappl_job_t* job, RasterJob* raster) {
    if (raster->stop == 0 && papplJobIsCanceled(job)) {
        raster->stop = print::kStopCancelled;
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Job cancelled: ending the current page.");
    }
    return raster->stop != 0;
}

// A line job's answer that is a failure, not its stop.
bool LineFailed(const RasterJob* raster, const std::string& error) {
    return !error.empty() && raster->line.result.stoppedBy == 0;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    // A job that prints is held no longer. PAPPL 1.3 prints PWG raster as it arrives, held or
    // not, and keeps the hold's reason, which it cannot name: the job would show no reasons.
    papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED);
    const DriverModes* driver = FindDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (driver == nullptr) return Fail(job, nullptr, "The printer's driver is not a bandjet driver.", FailureKind::System);
    int32_t index = 0;
    print::JobOptions jobOptions;
    jobOptions.outputName = "the device";
    jobOptions.threads = JobThreads(job);
    std::string error = ChooseJobMode(*driver, papplJobGetPrinter(job), *options, &index, &jobOptions.mode);
    if (!error.empty()) {
        Fail(job, nullptr, error);
        HandOverInOrder(job);
        return false;
    }

    auto* raster = new (std::nothrow) RasterJob;
    if (raster == nullptr) return Fail(job, nullptr, "Out of memory.", FailureKind::System);
    raster->mode = jobOptions.mode;
    jobOptions.stop = &raster->stop;
    jobOptions.stopPolicy = print::StopPolicy::EndPage;
    // RGB raster goes through the output profile, when the job has one, instead of the built-in
    // separation; CMYK and grey raster print as given.
    const JobColour colour = StartJobColour(job, *options, jobOptions.mode.colorMode != kBlackOnlyColourMode,
                                            &raster->colour);
    if (!colour.profileName.empty()) jobOptions.colour = &raster->colour;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing in mode %d (%s).", index,
                print::DescribePlanes(jobOptions.mode).c_str());
    FailureKind kind = FailureKind::Printable;
    if (!OpenDeviceStream(raster->stream, device)) {
        error = "Cannot write to the device.";
        kind = FailureKind::System;
    } else {
        error = print::StartLineJob(raster->line, jobOptions,
                                    static_cast<int32_t>(options->header.cupsWidth),
                                    raster->stream.file, nullptr);
    }
    if (!error.empty()) {
        // No end-of-job callback follows a refused start, so the job's state goes here.
        print::EndLineJob(raster->line);
        CloseDeviceStream(raster->stream);
        delete raster;
        Fail(job, nullptr, error, kind);
        HandOverInOrder(job);
        return false;
    }
    papplJobSetData(job, raster);
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr || raster->failed) return false;
    if (NoteCancel(job, raster)) return false;
    const cups::PageDescription page = cups::DescribePageHeader(options->header);
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %d: colour space %u, %u bits per colour, %u x %u pixels.",
                raster->pages + 1, page.colorSpace, page.bitsPerColor, page.width, page.height);
    const int32_t number = ++raster->pages;
    raster->linesReceived = 0;
    std::string error = cups::PlanPage(page, raster->mode, number, &raster->layout, kPageWidthHint);
    // PAPPL hands one line at a time, so a planar page (its planes one after the other) cannot be
    // printed line by line; PWG raster is always chunked.
    if (error.empty() && page.colorOrder == cups::kOrderPlanar) {
        error = "page " + std::to_string(number) + ": planar raster cannot be printed line by line";
    }
    if (error.empty()) error = cups::StartRasterPage(raster->line, raster->layout, raster->scratch);
    if (!error.empty()) return FailLine(job, raster, error);
    return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char* line) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr || !raster->line.pageOpen || raster->failed) return false;
    // After a cancel the line job refuses the rest of the page, which is left out, not failed.
    NoteCancel(job, raster);
    if (raster->line.result.stoppedBy != 0) return true;
    ++raster->linesReceived;
    const uint8_t* lines[4] = {};
    cups::SplitLine(raster->layout, line, lines);
    const std::string error = cups::SendRasterRow(raster->line, raster->layout, lines, raster->scratch);
    if (LineFailed(raster, error)) return FailLine(job, raster, error);
    return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr || !raster->line.pageOpen || raster->failed) return false;
    // PAPPL ends a page whose raster stopped early as if it were whole; the page end is still
    // sent (the job's end does it), but the job fails.
    const uint32_t height = raster->layout.page.height;
    if (!NoteCancel(job, raster) && raster->linesReceived < height) {
        return Fail(job, raster,
                    "The document ended in the middle of page " + std::to_string(raster->pages) + ": its raster ends after " +
                        std::to_string(raster->linesReceived) + " of its " + std::to_string(height) + " lines.",
                    FailureKind::Document);
    }
    // A stopped job's page is ended by the job's end.
    const std::string error = print::EndLinePage(raster->line);
    if (LineFailed(raster, error)) return FailLine(job, raster, error);
    return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr) return false;
    // The job end also ends a page left open by a failure upstream, unless the module or the
    // device refused already; a failure already reported is not reported again.
    const std::string error = print::EndLineJob(raster->line);
    const bool ok = !LineFailed(raster, error) && !raster->failed;
    if (LineFailed(raster, error) && !raster->failed) FailLine(job, raster, error);
    CloseDeviceStream(raster->stream);
    papplJobSetData(job, nullptr);
    delete raster;
    HandOverInOrder(job);
    return ok;
}

// PAPPL is C: nothing may be thrown through it.
template <auto Callback, typename... Args>
bool Guarded(pappl_job_t* job, Args... args) noexcept {
    try {
        return Callback(job, args...);
    } catch (...) {
        return Fail(job, JobOf(job), "Internal error while printing.", FailureKind::System);
    }
}

}  // namespace

void SetRasterCallbacks(pappl_pr_driver_data_t* data) {
    data->rstartjob_cb = Guarded<StartJob, pappl_pr_options_t*, pappl_device_t*>;
    data->rstartpage_cb = Guarded<StartPage, pappl_pr_options_t*, pappl_device_t*, unsigned>;
    data->rwriteline_cb =
        Guarded<WriteLine, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*>;
    data->rendpage_cb = Guarded<EndPage, pappl_pr_options_t*, pappl_device_t*, unsigned>;
    data->rendjob_cb = Guarded<EndJob, pappl_pr_options_t*, pappl_device_t*>;
    data->printfile_cb = Guarded<PrintRawStream, pappl_pr_options_t*, pappl_device_t*>;
    data->format = "application/vnd.bandjet";
}

}  // namespace bandjet::printer_app
