// The PDF and PostScript filter. Ghostscript renders the spooled document at the job's
// resolution, on the job's sheet, in the colour space of the job's colour model (CMYK or K, 8 bits
// per colour), and only the pages of page-ranges. Its output is read by libcups's raster reader
// and printed by the CUPS filter's raster job, so the stream is the one the filter makes of the
// same raster. A cancel ends Ghostscript by its process id; the raster then ends and the raster
// job ends the open page with the module's page end. Whatever aborts the job is set as its
// job-state-message and job-state-reasons.
#include "printer_app/document_filters.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "cups/mode_choice.h"
#include "cups/raster_job.h"
#include "printer_app/child_process.h"
#include "printer_app/device_stream.h"
#include "printer_app/ghostscript_command.h"
#include "printer_app/printer_drivers.h"

namespace bandjet::printer_app {
namespace {

constexpr const char* kFormats[] = {"application/pdf", "application/postscript"};

// Ghostscript's path, looked up once before the system runs and unchanged after.
const std::string& GhostscriptPath() {
    static const std::string path = FindProgram("gs", std::getenv("PATH"));
    return path;
}

bool Abort(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM | reason, PAPPL_JREASON_NONE);
    return false;
}

// The raster job's messages (INFO:, DEBUG:, PAGE: lines, as the CUPS filter writes them) go to
// the job's log, and every PAGE: line counts an impression.
struct JobLog {
    pappl_job_t* job;
    std::string line;
};

void LogLine(JobLog& log) {
    const std::string& line = log.line;
    if (line.rfind("PAGE: ", 0) == 0) {
        papplJobSetImpressionsCompleted(log.job, 1);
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
    for (const cups::ColourModel& model : cups::kColourModels) {
        if (colorModel == model.name) return model.colorSpace;
    }
    return cups::kSpaceCmyk;
}

bool JobStopped(void* job) { return papplJobIsCanceled(static_cast<pappl_job_t*>(job)); }

bool PrintDocument(pappl_job_t* job, pappl_device_t* device, const std::string& program) {
    const DriverModes* driver = FindDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (driver == nullptr) {
        return Abort(job, PAPPL_JREASON_NONE, "The printer's driver is not a bandjet driver.");
    }
    RenderSettings render;
    render.program = program;
    render.document = papplJobGetFilename(job);
    render.pdf = std::strcmp(papplJobGetFormat(job), "application/pdf") == 0;
    cups::RasterJobSettings settings;
    {
        // The page count is not known before Ghostscript has read the document.
        pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
        if (options == nullptr) return Abort(job, PAPPL_JREASON_NONE, "Out of memory.");
        settings.choices = JobModeChoices(*driver, *options);
        render.colorSpace = ColourSpaceOf(settings.choices.colorModel);
        render.resolutionX = options->printer_resolution[0];
        render.resolutionY = options->printer_resolution[1];
        render.sheetWidth = options->media.size_width;
        render.sheetLength = options->media.size_length;
        render.firstPage = options->first_page;
        render.lastPage = options->last_page >= static_cast<unsigned>(INT_MAX) ? 0 : options->last_page;
        render.fitToSheet = (options->print_scaling & PAPPL_SCALING_NONE) == 0;
        papplJobDeletePrintOptions(options);
    }
    if (render.resolutionX <= 0 || render.resolutionY <= 0 || render.sheetWidth <= 0 || render.sheetLength <= 0) {
        return Abort(job, PAPPL_JREASON_NONE, "The job has no resolution or sheet size to print at.");
    }

    DeviceStream stream;
    if (!OpenDeviceStream(stream, device)) return Abort(job, PAPPL_JREASON_NONE, "Cannot write to the device.");
    ChildProcess gs;
    if (std::string error = StartChildProcess(GhostscriptArguments(render), &gs); !error.empty()) {
        CloseDeviceStream(stream);
        return Abort(job, PAPPL_JREASON_NONE, "Ghostscript did not start: " + error);
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Rendering %s with Ghostscript (process %d) at %dx%d dpi.",
                render.pdf ? "PDF" : "PostScript", static_cast<int>(gs.pid), render.resolutionX, render.resolutionY);
    ChildWatch watch;
    watch.child = &gs;
    watch.stopRequested = JobStopped;
    watch.context = job;
    std::thread watcher(WatchChildProcess, std::ref(watch));

    JobLog logState{job, {}};
    std::FILE* log = fopencookie(&logState, "w", {nullptr, WriteJobLog, nullptr, CloseJobLog});
    if (log != nullptr) setvbuf(log, nullptr, _IOLBF, 0);
    settings.log = log;
    const cups::RasterJobResult result = cups::RunRasterJob({gs.output}, settings, stream.file);
    // A job that stops early leaves Ghostscript writing to nobody: it is ended.
    if (!result.error.empty() || result.cancelled) watch.abandoned = true;
    watch.drained = true;
    close(gs.output);
    gs.output = -1;
    watcher.join();
    const int status = ReapChildProcess(gs);
    if (log != nullptr) std::fclose(log);
    CloseDeviceStream(stream);

    if (watch.stopped || papplJobIsCanceled(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Job cancelled: Ghostscript ended, %d page(s) sent.", result.pages);
        return true;
    }
    // Ghostscript's own failure explains a raster cut short; one ended here does not.
    if (status > 0 || (status != 0 && !watch.abandoned)) {
        return Abort(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                     "Ghostscript could not render the document: " + GhostscriptReason(watch.messages, status));
    }
    if (!result.error.empty()) {
        if (!result.detail.empty()) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", result.detail.c_str());
        return Abort(job, PAPPL_JREASON_NONE, result.error);
    }
    if (result.pages == 0) {
        return Abort(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "The document has no page to print.");
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %d page(s), %lld bytes, in mode %d.", result.pages,
                static_cast<long long>(result.bytes), result.modeIndex);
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

}  // namespace bandjet::printer_app
