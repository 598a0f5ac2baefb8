// rastertobandjet: the CUPS filter from CUPS raster to the bandjet printer stream.
//
//   rastertobandjet job user title copies options [file]
//
// The raster comes from file or standard input; the stream goes to standard output and nothing
// else does. Messages for the scheduler go to standard error. The print mode follows the PPD's
// choices marked for the job (colour model, print quality, mode index) and the first page. RGB
// raster goes through the PPD's cupsICCProfile for the marked colour model, when it names one,
// with the job's print-rendering-intent. Only the PPD, the administrator's file, names a profile:
// no job option makes the filter read a file. The job option threads=N (1 to 64) sets the threads
// the page pipeline runs on; the default is the CPUs the filter may use.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cups/handed_planes.h"
#include "print/usable_cpus.h"
#include "raster/raster_job.h"

namespace {

volatile std::sig_atomic_t cancelled = 0;

extern "C" void OnTerminate(int signal) { cancelled = signal; }

std::string MarkedChoice(ppd_file_t* ppd, const char* option) {
    const ppd_choice_t* choice = ppd != nullptr ? ppdFindMarkedChoice(ppd, option) : nullptr;
    return choice != nullptr ? choice->choice : "";
}

// The cupsICCProfile the PPD gives for the colour model ("ColorModel.MediaType.Resolution/Name:
// file", '-' or nothing in a field matching any), or "". A relative file lies in CUPS's profile
// folder.
std::string PpdProfile(ppd_file_t* ppd, const std::string& colorModel) {
    for (ppd_attr_t* attr = ppdFindAttr(ppd, "cupsICCProfile", nullptr); attr != nullptr;
         attr = ppdFindNextAttr(ppd, "cupsICCProfile", nullptr)) {
        // The attribute's fields in order: keyword, selector ("ColorModel.MediaType.Resolution"),
        // text and value.
        [[maybe_unused]] const auto& [keyword, selector, text, value] = *attr;
        if (value == nullptr || value[0] == '\0') continue;
        const std::string fields = selector;
        const std::string model = fields.substr(0, fields.find('.'));
        if (!model.empty() && model != "-" && model != colorModel) continue;
        if (value[0] == '/') return value;
        const char* datadir = std::getenv("CUPS_DATADIR");
        return std::string(datadir != nullptr ? datadir : "/usr/share/cups") + "/profiles/" + value;
    }
    return {};
}

// The job's threads=N option, or the CPUs the filter may use when it is absent; a value that is
// not a number from 1 to kMaxJobThreads is named on a WARNING: line and the default stands.
int JobThreads(const char* jobOptions) {
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(jobOptions, 0, &options);
    const char* value = cupsGetOption("threads", count, options);
    int threads = bandjet::print::UsableCpus();
    if (value != nullptr) {
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(value, &end, 10);
        if (errno == 0 && end != value && *end == '\0' && number >= 1 && number <= bandjet::print::kMaxJobThreads) {
            threads = static_cast<int>(number);
        } else {
            std::fprintf(stderr, "WARNING: threads=%s is not a number from 1 to %d; using %d threads\n", value,
                         bandjet::print::kMaxJobThreads, threads);
        }
    }
    cupsFreeOptions(count, options);
    return threads;
}

int Fail(const std::string& error, const std::string& detail) {
    std::fprintf(stderr, "ERROR: %s\n", error.c_str());
    if (!detail.empty()) std::fprintf(stderr, "DEBUG: %s\n", detail.c_str());
    return 1;
}

}  // namespace

// cupsMarkOptions leaks the option array libcups builds while it maps print-color-mode and
// print-quality onto the PPD's presets; a sanitizer build of the filter is told so, and still
// reports every other leak.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __lsan_default_suppressions() { return "leak:cupsAddOption\n"; }
#endif
#endif

int main(int argc, char* argv[]) {
    if (argc < 6 || argc > 7) {
        std::fputs("Usage: rastertobandjet job user title copies options [file]\n", stderr);
        return 1;
    }
    // A cancelled job gets SIGTERM: the open page is ended, the stream stays valid, the exit is 1.
    // A closed reader shows as a write error instead of killing the filter.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnTerminate;
    action.sa_flags = SA_RESTART;  // a write waiting for its reader goes on; the page is then ended
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int fd = 0;
    if (argc == 7) {
        fd = open(argv[6], O_RDONLY);
        if (fd < 0) return Fail("Unable to open the print file.", std::string(argv[6]) + ": " + std::strerror(errno));
    }

    bandjet::cups::RasterJobSettings settings;
    const long copies = std::strtol(argv[4], nullptr, 10);
    settings.copies = copies >= 1 && copies <= bandjet::cups::kMaxCopies ? static_cast<uint32_t>(copies) : 1;
    settings.log = stderr;
    settings.cancelled = &cancelled;
    settings.threads = JobThreads(argv[5]);
    const char* ppdPath = std::getenv("PPD");
    ppd_file_t* ppd = ppdPath != nullptr ? ppdOpenFile(ppdPath) : nullptr;
    if (ppdPath != nullptr && ppd == nullptr) {
        return Fail("Unable to read the printer's PPD file.", std::string(ppdPath) + ": " +
                                                                  ppdErrorString(ppdLastError(nullptr)));
    }
    if (ppd != nullptr) {
        ppdMarkDefaults(ppd);
        cups_option_t* options = nullptr;
        const int count = cupsParseOptions(argv[5], 0, &options);
        cupsMarkOptions(ppd, count, options);
        // "auto" keeps the perceptual default; black point compensation is not offered.
        const char* intent = cupsGetOption("print-rendering-intent", count, options);
        if (intent != nullptr && std::strcmp(intent, "relative-bpc") == 0) intent = "relative";
        if (intent != nullptr) bandjet::print::ParseRenderingIntent(intent, &settings.intent);
        cupsFreeOptions(count, options);
        settings.choices.colorModel = MarkedChoice(ppd, "ColorModel");
        settings.outputProfile = PpdProfile(ppd, settings.choices.colorModel);
        settings.choices.quality = MarkedChoice(ppd, "cupsPrintQuality");
        settings.choices.modeIndex = MarkedChoice(ppd, "BandjetMode");
        settings.manualCopies = ppd->manual_copies != 0;
        ppdClose(ppd);
    }

    // A test hook: the planes handed to the module, written to this file after the job.
    bandjet::print::JobRecord record;
    const char* dumpPath = std::getenv("BANDJET_HANDED_PLANES");
    if (dumpPath != nullptr) settings.record = &record;

    const bandjet::cups::RasterJobResult result = bandjet::cups::RunRasterJob({fd}, settings, stdout);
    if (fd != 0) close(fd);
    if (dumpPath != nullptr) {
        if (std::string error = bandjet::cups::WriteHandedPlanes(record, result.modeIndex, dumpPath); !error.empty()) {
            return Fail("Unable to write the plane dump.", error);
        }
    }
    if (!result.error.empty()) return Fail(result.error, result.detail);
    // A cancelled job is not a printed one: its stream ends on a whole page, but the status says
    // that not everything asked for was sent.
    if (result.cancelled) return 1;
    std::fprintf(stderr, "INFO: Sent %d pages, %lld bytes\n", result.pages, static_cast<long long>(result.bytes));
    return 0;
}
