// bandjet print: images (or the test chart) through the module to a printer stream, as a driver
// would print them.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bandjet/commands.h"
#include "print/image.h"
#include "print/output_file.h"
#include "print/preview.h"
#include "print/print_job.h"
#include "print/print_mode.h"
#include "print/test_chart.h"

namespace bandjet::cli {
namespace {

constexpr const char* kHelp =
    "usage: bandjet print [OPTIONS] INPUT... -o OUTPUT\n"
    "       bandjet print --chart [OPTIONS] -o OUTPUT\n"
    "\n"
    "Prints every INPUT as one page, the way the printer driver does: separates the colours,\n"
    "halftones every plane to its print mode's levels, and hands the lines to the output module,\n"
    "writing its printer stream to OUTPUT. Inputs are PNG (grey, RGB, RGBA; 8 or 16 bits) or\n"
    "PBM, PGM, PPM and PAM (also TUPLTYPE CMYK); '-' reads standard input.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE       where the stream goes, '-' for standard output (required)\n"
    "  --chart                 print the built-in test chart instead of input files\n"
    "  --mode INDEX            print mode by its index (default 2; see 'bandjet modes')\n"
    "  --settings A,B,C,D,E,F  print mode by its settings values keyPartA to keyPartF\n"
    "  --page-mode             run a page-mode job: pages end with form feeds\n"
    "  --width PIXELS          scale every page to this width (the chart is drawn at it;\n"
    "                          default 1440)\n"
    "  --dither METHOD         'diffusion' (error diffusion, the default) or 'ordered'\n"
    "  --preview FILE.png      decode the stream just written and render what it prints\n"
    "  -v, --verbose           a summary on standard error: pages, bytes, time, lines/s\n"
    "  -h, --help              show this help\n"
    "\n"
    "Colours: RGB becomes C, M, Y and black with full grey-component replacement. Colour modes 1\n"
    "and 5 print the black on k, mode 3 on K, mode 2 prints everything as K. Mode 4 prints greys\n"
    "and text (pixels without colour) with K alone and the black inside colours on k.\n"
    "\n"
    "Exit status: 0 printed, 1 an input, the module or the output failed, 2 bad usage.\n";

int Usage(const std::string& message, const char* hint = "Try 'bandjet print --help'.") {
    std::fprintf(stderr, "bandjet print: %s\n%s\n", message.c_str(), hint);
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "bandjet print: %s\n", message.c_str());
    return 1;
}

struct Arguments {
    std::vector<std::string> inputs;
    std::string output;
    std::string preview;
    bool chart = false;
    bool pageMode = false;
    bool verbose = false;
    int32_t width = 0;
    int32_t modeIndex = print::kDefaultModeIndex;
    print::Dither dither = print::Dither::Diffusion;
};

// Parses the command line; returns -1 to go on, or the exit status.
int ParseArguments(int argc, char** argv, Arguments& args) {
    bool modeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--chart") {
            args.chart = true;
        } else if (arg == "--page-mode") {
            args.pageMode = true;
        } else if (arg == "-v" || arg == "--verbose") {
            args.verbose = true;
        } else if (arg == "-o" || arg == "--output" || arg == "--preview" || arg == "--mode" ||
                   arg == "--settings" || arg == "--width" || arg == "--dither") {
            if (!value(&v)) return Usage("option '" + arg + "' needs a value");
            if (arg == "-o" || arg == "--output") {
                args.output = v;
            } else if (arg == "--preview") {
                args.preview = v;
            } else if (arg == "--mode" || arg == "--settings") {
                if (modeGiven) return Usage("give the print mode once, with --mode or --settings");
                modeGiven = true;
                const std::string error = arg == "--mode" ? print::ParseModeIndex(v, &args.modeIndex)
                                                          : print::ParseModeSettings(v, &args.modeIndex);
                if (!error.empty()) return Usage(error);
            } else if (arg == "--width") {
                char* end = nullptr;
                const long width = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end != '\0' || width < 1 || width > 32767) {
                    return Usage("width '" + v + "' is not a number of pixels from 1 to 32767");
                }
                args.width = static_cast<int32_t>(width);
            } else if (v == "diffusion" || v == "ordered") {
                args.dither = v == "ordered" ? print::Dither::Ordered : print::Dither::Diffusion;
            } else {
                return Usage("dither method '" + v + "' is not 'diffusion' or 'ordered'");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option '" + arg + "'");
        } else {
            args.inputs.push_back(arg);
        }
    }
    if (args.output.empty()) return Usage("no output given (-o FILE, or -o - for standard output)");
    if (args.chart && !args.inputs.empty()) return Usage("give either --chart or input files, not both");
    if (!args.chart && args.inputs.empty()) return Usage("no input given (an image file, or --chart)");
    int stdinInputs = 0;
    for (const std::string& input : args.inputs) stdinInputs += input == "-" ? 1 : 0;
    if (stdinInputs > 1) return Usage("standard input can be read only once");
    if (args.chart && args.width != 0 && args.width < print::kMinChartWidth) {
        return Usage("the chart needs a width of at least " + std::to_string(print::kMinChartWidth));
    }
    if (args.output == "-" && isatty(STDOUT_FILENO)) {
        return Usage("refusing to write a printer stream to a terminal (redirect it, or use -o FILE)");
    }
    return -1;
}

std::string PagesText(int32_t pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

// The signal that asked the job to stop; the job looks at it before every line.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void RecordStop(int signal) { stopSignal = signal; }

// While the job runs, an interrupt, hang-up or termination stops it between lines, so the
// temporary file is removed and a direct output ends on a whole page. Writes to a pipe whose
// reader is gone, or past the file size limit, fail with their reason instead of killing the
// command unannounced.
void CatchSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = RecordStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// After the job has cleaned up, the signal that stopped it ends the command as it would have.
[[noreturn]] void EndBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(1);
}

}  // namespace

int RunPrint(int argc, char** argv) {
    Arguments args;
    if (const int status = ParseArguments(argc, argv, args); status >= 0) return status;

    print::JobOptions options;
    if (!print::DescribeMode(args.modeIndex, &options.mode)) {
        return Usage(print::UnsupportedModeMessage(args.modeIndex),
                     "Try 'bandjet modes' for the supported ones.");
    }
    options.pageMode = args.pageMode;
    options.dither = args.dither;
    if (isatty(STDERR_FILENO)) options.progress = stderr;

    // Every input is read before any output exists, so a bad file costs nothing.
    // Sizes are checked before a page is drawn or scaled, so no page takes more memory than allowed.
    std::vector<print::Image> pages;
    if (args.chart) {
        const int32_t width = args.width != 0 ? args.width : print::kDefaultChartWidth;
        if (const std::string error = print::CheckPageSize(options.mode, width, 1, 1); !error.empty()) {
            return Fail("chart: " + error);
        }
        pages.push_back(print::MakeTestChart(width));
    }
    for (const std::string& input : args.inputs) {
        print::ImageResult read = print::ReadImageFile(input);
        if (!read.error.empty()) return Fail(read.error);
        if (args.width != 0) {
            const int32_t number = static_cast<int32_t>(pages.size() + 1);
            const int64_t height = print::ScaledHeight(read.image, args.width);
            if (const std::string error = print::CheckPageSize(options.mode, args.width, height, number);
                !error.empty()) {
                return Fail(input + ": " + error);
            }
        }
        pages.push_back(args.width != 0 ? print::ScaleToWidth(read.image, args.width) : std::move(read.image));
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string error = print::CheckPageFits(options.mode, pages[p], static_cast<int32_t>(p + 1));
        if (!error.empty()) return Fail((args.chart ? std::string("chart: ") : args.inputs[p] + ": ") + error);
    }

    CatchSignals();
    print::OutputFile output;
    if (const std::string error = print::OpenOutput(args.output, &output); !error.empty()) return Fail(error);
    std::vector<uint8_t> stream;
    if (!args.preview.empty()) options.streamCopy = &stream;
    options.wholePages = output.tempPath.empty();
    options.stop = &stopSignal;
    options.outputName = args.output == "-" ? "standard output" : args.output;
    const auto start = std::chrono::steady_clock::now();
    const print::JobResult result = print::RunPrintJob(options, pages, output.file, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.error.empty()) {
        print::DiscardOutput(&output);
        if (result.stoppedBy == 0) return Fail(result.error);
        Fail(result.error + (options.wholePages ? ", after " + PagesText(result.pages) + " sent whole"
                                                : ", " + args.output + " not written"));
        EndBySignal(result.stoppedBy);
    }
    if (const std::string error = print::CommitOutput(&output); !error.empty()) return Fail(error);

    if (!args.preview.empty()) {
        std::vector<print::PageSize> sizes;
        for (const print::Image& page : pages) sizes.push_back({page.width, page.height});
        const std::string error = print::WritePreview(stream, options.mode, options.pageMode, sizes, args.preview);
        if (!error.empty()) return Fail(error);
    }
    if (args.verbose) {
        std::fprintf(stderr,
                     "bandjet print: %s, %lld lines (%lld handed over), %lld bytes to %s in mode %d, "
                     "%.3f s, %.0f lines/s\n",
                     PagesText(result.pages).c_str(), static_cast<long long>(result.lines),
                     static_cast<long long>(result.linesProduced), static_cast<long long>(result.bytes),
                     args.output == "-" ? "standard output" : args.output.c_str(), options.mode.index,
                     seconds, seconds > 0 ? static_cast<double>(result.lines) / seconds : 0.0);
    }
    return 0;
}

}  // namespace bandjet::cli
