// The PDF and PostScript filter. Ghostscript renders the spooled document at the job's
// resolution, on the job's sheet, in the colour space of the job's colour model (CMYK or K, 8 bits
// per colour), and only the pages of page-ranges. Its output is read by libcups's raster reader
// and printed by the CUPS filter's raster job, so the stream is the one the filter makes of the
// same raster. Overrides that give some pages of a PDF another colour mode or quality split the
// pages into runs, each rendered and printed as a job of its own in its mode. With an output
// profile, colour pages are rendered in sRGB and go through it to the inks. A cancel ends
// Ghostscript by its process id; the raster then ends and the raster job ends the open page with
// the module's page end. Whatever aborts the job is set as its job-state-message and
// job-state-reasons.
#include "printer_app/document_filters.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "print/colour_models.h"
#include "printer_app/child_process.h"
#include "printer_app/device_stream.h"
#include "printer_app/ghostscript_command.h"
#include "printer_app/job_colour.h"
#include "printer_app/job_failure.h"
#include "printer_app/page_overrides.h"
#include "printer_app/printer_drivers.h"
#include "raster/mode_choice.h"
#include "raster/raster_job.h"

namespace bandjet::printer_app {
namespace {

constexpr const char* kFormats[] = {"application/pdf", "application/postscript"};

// Ghostscript's path, looked up once before the system runs and unchanged after.
const std::string& GhostscriptPath() {
    static const std::string path = FindProgram("gs", std::getenv("PATH"));
    return path;
}

// A document that cannot be rendered aborts its job, with what the reason is about.
bool Abort(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    return FailJob(job, message, PAPPL_JREASON_ABORTED_BY_SYSTEM | reason);
}

// The raster job's messages (WARNING:, INFO:, DEBUG:, PAGE: lines, as the CUPS filter writes
// them) go to the job's log, and every PAGE: line counts an impression.
struct JobLog {
    pappl_job_t* job;
    std::string line;
};

void LogLine(JobLog& log) {
    const std::string& line = log.line;
    if (line.rfind("PAGE: ", 0) == 0) {
        papplJobSetImpressionsCompleted(log.job, 1);
    } else if (line.rfind("WARNING: ", 0) == 0) {
        papplLogJob(log.job, PAPPL_LOGLEVEL_WARN, "%s", line.c_str() + 9);
    } else if (line.rfind("INFO: ", 0) == 0) {
        papplLogJob(log.job, PAPPL_LOGLEVEL_INFO, "%s", line.c_str() + 6);
    } else if (!line.empty()) {
        papplLogJob(log.job, PAPPL_LOGLEVEL_DEBUG, "%s", line.c_str());
    }
    log.line.clear();
}

ssize_t WriteJobLog(void* cookie, const char* data, size_t size) {
    auto* log = static_cast<JobLog*>(cookie);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            LogLine(*log);
        } else if (log->line.size() < 1024) {
            log->line += data[i];
        }
    }
    return static_cast<ssize_t>(size);
}

int CloseJobLog(void* cookie) {
    LogLine(*static_cast<JobLog*>(cookie));
    return 0;
}

// The line of Ghostscript's messages that says what went wrong: the first naming an error, else
// the last one; the cups device's own INFO: and DEBUG: lines are progress, not the reason.
std::string GhostscriptReason(const std::string& messages, int status) {
    std::istringstream lines(messages);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t*");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        if (line.rfind("INFO:", 0) == 0 || line.rfind("DEBUG", 0) == 0) continue;
        if (line.find("rror") != std::string::npos) return line.substr(0, 200);
        last = line;
    }
    if (!last.empty()) return last.substr(0, 200);
    return status > 0 ? "exit status " + std::to_string(status) : "ended by a signal";
}

uint32_t ColourSpaceOf(const std::string& colorModel) {
    const print::ColourModel* model = print::FindColourModel(colorModel);
    return model != nullptr ? cups::RasterSpaceOf(*model) : cups::kSpaceCmyk;
}

bool JobStopped(void* job) { return papplJobIsCanceled(static_cast<pappl_job_t*>(job)); }

// What became of one Ghostscript run and the raster job that read it.
struct RunOutcome {
    cups::RasterJobResult result;
    int status = 0;          // Ghostscript's exit status, -1 for a signal
    bool abandoned = false;  // the raster job stopped reading early
    bool stopped = false;    // the job was cancelled
    std::string messages;    // Ghostscript's
};

// Ghostscript and its watch for one run; whatever way the run ends (an exception included),
// the child is ended if it still runs, the watch joined and the child reaped.
struct GhostscriptRun {
    ChildProcess child;
    ChildWatch watch;
    std::thread watcher;
    int status = -1;

    void Finish() {
        if (child.output >= 0) close(child.output);  // a child still writing gets EPIPE
        child.output = -1;
        if (watcher.joinable()) watcher.join();
        if (child.pid > 0) status = ReapChildProcess(child);
    }

    ~GhostscriptRun() {
        watch.abandoned = true;
        // Without its watch (its thread could not start), the child is ended here.
        if (child.pid > 0 && !watcher.joinable()) kill(child.pid, SIGKILL);
        Finish();
    }
};

RunOutcome RenderRun(pappl_job_t* job, const RenderSettings& render, const cups::RasterJobSettings& settings,
                     std::FILE* out) {
    RunOutcome outcome;
    GhostscriptRun gs;
    if (std::string error = StartChildProcess(GhostscriptArguments(render), &gs.child); !error.empty()) {
        outcome.result.error = "Ghostscript did not start: " + error;
        return outcome;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Rendering pages %u to %s with Ghostscript (process %d) at %dx%d dpi.",
                render.firstPage, render.lastPage > 0 ? std::to_string(render.lastPage).c_str() : "the end",
                static_cast<int>(gs.child.pid), render.resolutionX, render.resolutionY);
    gs.watch.child = &gs.child;
    gs.watch.stopRequested = JobStopped;
    gs.watch.context = job;
    gs.watcher = std::thread(WatchChildProcess, std::ref(gs.watch));
    outcome.result = cups::RunRasterJob({gs.child.output}, settings, out);
    // A job that stops early leaves Ghostscript writing to nobody: it is ended.
    if (!outcome.result.error.empty() || outcome.result.cancelled) gs.watch.abandoned = true;
    gs.watch.drained = true;
    gs.Finish();
    outcome.status = gs.status;
    outcome.abandoned = gs.watch.abandoned;
    outcome.stopped = gs.watch.stopped;
    outcome.messages = gs.watch.messages;
    return outcome;
}

// The pages of a PDF document into *count, counted by Ghostscript without rendering; returns
// Ghostscript's reason when it cannot count them, or "".
std::string CountPdfPages(pappl_job_t* job, const std::string& program, const std::string& document, int* count) {
    *count = 0;
    ChildProcess gs;
    const std::vector<std::string> args = {program, "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                           "--permit-file-read=" + document, "-sDocument=" + document, "-c",
                                           "Document (r) file runpdfbegin pdfpagecount = quit"};
    if (std::string failed = StartChildProcess(args, &gs); !failed.empty()) return "Ghostscript did not start: " + failed;
    ChildWatch watch;
    watch.child = &gs;
    watch.stopRequested = JobStopped;
    watch.context = job;
    close(gs.output);
    gs.output = -1;
    WatchChildProcess(watch);
    const int status = ReapChildProcess(gs);
    // The count is the last line Ghostscript prints.
    std::istringstream lines(watch.messages);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    }
    const bool number = !last.empty() && last.size() < 9 && last.find_first_not_of("0123456789") == std::string::npos;
    *count = status == 0 && number ? std::atoi(last.c_str()) : 0;
    // A document Ghostscript cannot open still counts as 0 pages; its messages say why.
    if (*count <= 0) return "Ghostscript could not read the document: " + GhostscriptReason(watch.messages, status);
    return {};
}

// The pages to print and their settings: the job's page range, in runs of equal settings once
// overrides change some pages. A PDF's pages are counted first, so that a page range past its
// end is refused with a reason and the job shows its impressions. Returns why the job cannot
// print (its job-state-reasons in *reason), or "".
std::string PlanRuns(pappl_job_t* job, const std::string& program, const RenderSettings& render,
                     const pappl_pr_options_t& options, std::vector<PageRun>* runs, pappl_jreason_t* reason) {
    const PageSettings settings{options.print_color_mode, options.print_quality};
    *reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
    unsigned last = options.last_page >= static_cast<unsigned>(INT_MAX) ? 0 : options.last_page;
    if (render.pdf) {
        int count = 0;
        if (std::string error = CountPdfPages(job, program, render.document, &count); !error.empty()) return error;
        if (last == 0 || last > static_cast<unsigned>(count)) last = static_cast<unsigned>(count);
        if (options.first_page > last) {
            *reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
            return "The document has no page in the job's page range.";
        }
        papplJobSetImpressions(job, static_cast<int>(last - options.first_page + 1));
    }
    std::string ignored;
    const std::vector<PageOverride> overrides = ReadOverrides(papplJobGetAttribute(job, "overrides"), &ignored);
    if (!ignored.empty()) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Overrides of %s are not supported: ignored.", ignored.c_str());
    if (overrides.empty() || !render.pdf) {
        // A PostScript document's pages are known only once it is rendered, so runs cannot be
        // planned for it.
        if (!overrides.empty()) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Overrides apply to PDF documents only: ignored.");
        runs->assign(1, PageRun{options.first_page, last, settings});
        return {};
    }
    *runs = PlanPageRuns(overrides, settings, options.first_page, last);
    return {};
}

bool PrintDocument(pappl_job_t* job, pappl_device_t* device, const std::string& program) {
    const DriverModes* driver = FindDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (driver == nullptr) {
        return Abort(job, PAPPL_JREASON_NONE, "The printer's driver is not a bandjet driver.");
    }
    // PAPPL 1.3 can start a job whose document never came (one made by Create-Job alone).
    const char* filename = papplJobGetFilename(job);
    if (filename == nullptr) return Abort(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, "The job has no document.");
    RenderSettings render;
    render.program = program;
    render.document = filename;
    render.pdf = std::strcmp(papplJobGetFormat(job), "application/pdf") == 0;
    // The page count is not known before Ghostscript has read the document.
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
        papplJobCreatePrintOptions(job, 0, true), papplJobDeletePrintOptions);
    if (options == nullptr) return Abort(job, PAPPL_JREASON_NONE, "Out of memory.");
    render.resolutionX = options->printer_resolution[0];
    render.resolutionY = options->printer_resolution[1];
    render.sheetWidth = options->media.size_width;
    render.sheetLength = options->media.size_length;
    render.fitToSheet = (options->print_scaling & PAPPL_SCALING_NONE) == 0;
    if (render.resolutionX <= 0 || render.resolutionY <= 0 || render.sheetWidth <= 0 || render.sheetLength <= 0) {
        return Abort(job, PAPPL_JREASON_NONE, "The job has no resolution or sheet size to print at.");
    }
    std::vector<PageRun> runs;
    pappl_jreason_t refusal = PAPPL_JREASON_NONE;
    const std::string planned = PlanRuns(job, program, render, *options, &runs, &refusal);
    if (papplJobIsCanceled(job)) return true;
    if (!planned.empty()) return Abort(job, refusal, planned);

    DeviceStream stream;
    if (!OpenDeviceStream(stream, device)) return Abort(job, PAPPL_JREASON_NONE, "Cannot write to the device.");
    JobLog logState{job, {}};
    std::FILE* log = fopencookie(&logState, "w", {nullptr, WriteJobLog, nullptr, CloseJobLog});
    if (log != nullptr) setvbuf(log, nullptr, _IOLBF, 0);
    // The output profile is read and tried once for the job; every run in colour prints through it.
    print::ColourProfiles trial;
    const JobColour colour = StartJobColour(job, *options, driver->colorModel != nullptr, &trial);
    // Each run is a job of the printer's own, in the mode of its pages' settings, so the stream is
    // the jobs one after the other.
    int32_t pages = 0;
    std::string failure;
    pappl_jreason_t reason = PAPPL_JREASON_NONE;
    bool cancelled = false;
    for (const PageRun& run : runs) {
        pappl_pr_options_t pageOptions = *options;
        pageOptions.print_color_mode = run.settings.colorMode;
        pageOptions.print_quality = run.settings.quality;
        cups::RasterJobSettings settings;
        if (std::string error = JobModeChoices(*driver, papplJobGetPrinter(job), pageOptions, &settings.choices, nullptr);
            !error.empty()) {
            failure = error;
            reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
            break;
        }
        settings.log = log;
        settings.threads = JobThreads(job);
        render.colorSpace = ColourSpaceOf(settings.choices.colorModel);
        // With a profile, colour pages are rendered in sRGB, which the profile takes to the inks.
        if (!colour.profileName.empty() && render.colorSpace == cups::kSpaceCmyk) {
            render.colorSpace = cups::kSpaceSRgb;
            settings.outputProfile = colour.profileName;
            settings.outputProfileBytes = &colour.profile;
            settings.intent = colour.intent;
        }
        render.firstPage = run.first;
        render.lastPage = run.last;
        const RunOutcome outcome = RenderRun(job, render, settings, stream.file);
        pages += outcome.result.pages;
        if (outcome.stopped || papplJobIsCanceled(job)) {
            cancelled = true;
            break;
        }
        // Ghostscript's own failure explains a raster cut short; one ended here does not.
        if (outcome.status > 0 || (outcome.status != 0 && !outcome.abandoned)) {
            failure = "Ghostscript could not render the document: " + GhostscriptReason(outcome.messages, outcome.status);
            reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
            break;
        }
        if (!outcome.result.error.empty()) {
            if (!outcome.result.detail.empty()) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", outcome.result.detail.c_str());
            failure = outcome.result.error;
            break;
        }
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %d page(s), %lld bytes, in mode %d.", outcome.result.pages,
                    static_cast<long long>(outcome.result.bytes), outcome.result.modeIndex);
    }
    if (log != nullptr) std::fclose(log);
    CloseDeviceStream(stream);
    if (cancelled) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Job cancelled: Ghostscript ended, %d page(s) sent.", pages);
        return true;
    }
    if (!failure.empty()) return Abort(job, reason, failure);
    if (pages == 0) return Abort(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "The document has no page to print.");
    return true;
}

// PAPPL is C: nothing may be thrown through it.
bool FilterDocument(pappl_job_t* job, pappl_device_t* device, void* data) noexcept {
    try {
        return PrintDocument(job, device, *static_cast<const std::string*>(data));
    } catch (...) {
        return Abort(job, PAPPL_JREASON_NONE, "Internal error while printing.");
    }
}

}  // namespace

bool AddDocumentFilters(pappl_system_t* system) {
    const std::string& program = GhostscriptPath();
    if (program.empty()) {
        papplLog(system, PAPPL_LOGLEVEL_WARN, "Ghostscript (gs) is not on PATH: PDF and PostScript are not offered.");
        return false;
    }
    for (const char* format : kFormats) {
        // The filter makes the printer's own stream, so it ends at the driver's format.
        papplSystemAddMIMEFilter(system, format, "application/vnd.bandjet", FilterDocument,
                                 const_cast<std::string*>(&program));
    }
    papplLog(system, PAPPL_LOGLEVEL_INFO, "PDF and PostScript are rendered with %s.", program.c_str());
    return true;
}

void AddDocumentAttributes(ipp_t* attributes) {
    if (GhostscriptPath().empty()) return;
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "overrides-supported",
                  static_cast<int>(std::size(kOverrideMembers)), nullptr, kOverrideMembers);
}

}  // namespace bandjet::printer_app
