// bandjet print: images (or the test chart) through the module to a printer stream, as a driver
// would print them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bandjet/command_line.h"
#include "bandjet/commands.h"
#include "bandjet/input_job.h"
#include "bandjet/interrupt.h"
#include "bandjet/output_checks.h"
#include "bandjet/output_file.h"
#include "bandjet/preview.h"
#include "bandjet/preview_follow.h"
#include "bandjet/test_chart.h"
#include "decode/memory_budget.h"
#include "images/image_source.h"
#include "images/picture_size.h"
#include "print/colour_modes.h"
#include "print/colour_profiles.h"
#include "print/elapsed_seconds.h"
#include "print/paper.h"
#include "print/print_mode.h"
#include "print/usable_cpus.h"

namespace bandjet::cli {
namespace {

constexpr const char* kHelp =
    "usage: bandjet print [OPTIONS] INPUT... -o OUTPUT\n"
    "       bandjet print --chart [OPTIONS] -o OUTPUT\n"
    "\n"
    "Prints every picture of every INPUT as a page, the way the printer driver does: separates\n"
    "the colours, halftones every plane to its print mode's levels, and hands the lines to the\n"
    "output module, writing its printer stream to OUTPUT. Inputs are PNG (grey, RGB, RGBA; 8 or\n"
    "16 bits), JPEG (grey, colour, CMYK), TIFF (grey, palette, RGB, CMYK; every page of the\n"
    "file) or PBM, PGM, PPM and PAM (also TUPLTYPE CMYK; every image of a stream is a page);\n"
    "'-' reads standard input. Pages are read and printed a row at a time.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE       where the stream goes, '-' for standard output (required)\n"
    "  --chart                 print the built-in test chart instead of input files\n"
    "  --mode INDEX            print mode by its index (default 2: colour, C M Y k at 4 bits\n"
    "                          per pixel; see 'bandjet modes')\n"
    "  --settings A,B,C,D,E,F  print mode by its settings values keyPartA to keyPartF\n"
    "  --page-mode             run a page-mode job: pages end with form feeds\n"
    "  --width PIXELS          scale every page to this width, one pixel per dot (the chart is\n"
    "                          drawn at it; default 1440)\n"
    "  --paper SIZE            the paper: a4, letter, legal, a5, a6, b5, 4x6, dl, number-10\n"
    "                          (or their PWG or PPD names: iso_a4_210x297mm, Env10) or\n"
    "                          WIDTHxHEIGHTmm; pages larger than its printable area (the\n"
    "                          paper less 3.4 mm left and right, 5 mm top and bottom) are\n"
    "                          refused\n"
    "  --dpi N                 pixels per inch on paper (default 600), for --paper, --fit and\n"
    "                          the page size in the summary\n"
    "  --fit                   scale every page to the paper's printable area (a4 unless\n"
    "                          --paper says), keeping its aspect ratio\n"
    "  --dither METHOD         'diffusion' (error diffusion, the default) or 'ordered'\n"
    "  --profile FILE.icc      the printer's CMYK output profile: colours go through it to the\n"
    "                          inks instead of the built-in separation\n"
    "  --intent INTENT         rendering intent of the colour conversions: perceptual (the\n"
    "                          default), relative, saturation or absolute\n"
    "  --preview FILE.png      decode the stream as it is written and draw what it prints,\n"
    "                          each page on its sheet (--paper, default a4, at --dpi) with\n"
    "                          the printable area outlined\n"
    "  --max-memory SIZE       the memory the job may take (default 512M; K, M, G): a page\n"
    "                          whose reading needs more is refused before it is read\n"
    "  --threads N             threads for the job (default: the CPUs the command may use):\n"
    "                          reading, separating, halftoning each plane and writing run\n"
    "                          side by side; the stream is the same for any N\n"
    "  -v, --verbose           a summary on standard error: pages, page size, bytes, lines/s,\n"
    "                          the time of every stage, each picture's size and why, and the\n"
    "                          colour profiles of every page\n"
    "  -q, --quiet             no progress line\n"
    "  -h, --help              show this help\n"
    "\n"
    "Sizes: a picture whose file states its resolution (PNG pHYs, JPEG JFIF density, TIFF\n"
    "resolution) prints at that physical size at --dpi; one that states none prints one pixel\n"
    "per dot. With --paper either is shrunk to the printable area when larger. Pictures\n"
    "enlarged more than twice are scaled bilinearly, others by nearest neighbour.\n"
    "\n"
    "Colours: RGB becomes C, M, Y and black with full grey-component replacement, and what the\n"
    "black leaves of C, M and Y is scaled by 1 / (1 - black), so dark colours keep their colour.\n"
    "The colour modes 'colour, C M Y k' (1) and 'colour levels' (5) print the black on k,\n"
    "'colour, C M Y K' (3) on K, and 'black K only' (2) prints everything as K. 'colour, C M Y\n"
    "K k' (4) prints greys and text (pixels without colour) with K alone and the black inside\n"
    "colours on k.\n"
    "A picture's embedded ICC profile (PNG iCCP, JPEG APP2, TIFF) is honoured: RGB is converted\n"
    "to sRGB, or with --profile straight to the output profile's CMYK; CMYK with a profile goes\n"
    "to the output profile when one is given. Without --profile, CMYK prints as given. With\n"
    "--profile, the CMYK from the profile takes the mode's planes as CMYK input does. A profile\n"
    "that cannot be used is a warning, and the picture prints as if it had none.\n"
    "\n"
    "Exit status: 0 printed, 1 an input, the module or the output failed, 2 bad usage. Ctrl-C,\n"
    "SIGTERM and SIGHUP end the command by that signal, which a shell shows as 130, 143, 129.\n";

int Usage(const std::string& message, const char* hint = "Try 'bandjet print --help'.") {
    return UsageError("print", message, hint);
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
    bool quiet = false;
    bool fit = false;
    bool paperGiven = false;
    int32_t width = 0;
    int32_t dpi = print::kDefaultDpi;
    print::Paper paper;
    int32_t modeIndex = print::kDefaultModeIndex;
    print::Dither dither = print::Dither::Diffusion;
    std::string profile;
    print::RenderingIntent intent = print::RenderingIntent::Perceptual;
    uint64_t maxMemory = decode::kDefaultMemoryBudget;
    int threads = 0;  // 0: the CPUs the process may use
};

// Parses the command line; returns -1 to go on, or the exit status.
int ParseArguments(int argc, char** argv, Arguments& args) {
    CommandLine line;
    PrepareCommandLine(line, "print", kHelp);
    CLI::App& app = line.app;
    std::string mode, settings, width, paper, dpi, dither, intent, memory, threads;
    app.add_option("-o,--output", args.output);
    app.add_flag("--chart", args.chart);
    app.add_option("--mode", mode);
    app.add_option("--settings", settings);
    app.add_flag("--page-mode", args.pageMode);
    app.add_option("--width", width);
    app.add_option("--paper", paper);
    app.add_option("--dpi", dpi);
    app.add_flag("--fit", args.fit);
    app.add_option("--dither", dither);
    app.add_option("--preview", args.preview);
    app.add_option("--profile", args.profile);
    app.add_option("--intent", intent);
    app.add_option("--max-memory", memory);
    app.add_option("--threads", threads);
    app.add_flag("-v,--verbose", args.verbose);
    app.add_flag("-q,--quiet", args.quiet);
    app.add_option("INPUT", args.inputs);
    if (const int status = ParseCommandLine(line, argc, argv); status >= 0) return status;

    if (app.count("--mode") + app.count("--settings") > 1) {
        return Usage("give the print mode once, with --mode or --settings");
    }
    if (app.count("--mode") || app.count("--settings")) {
        const std::string error = app.count("--mode") ? print::ParseModeIndex(mode, &args.modeIndex)
                                                      : print::ParseModeSettings(settings, &args.modeIndex);
        if (!error.empty()) return Usage(error);
    }
    long number = 0;
    if (app.count("--width")) {
        if (!ParseNumber(width, 1, 32767, &number)) {
            return Usage("width '" + width + "' is not a number of pixels from 1 to 32767");
        }
        args.width = static_cast<int32_t>(number);
    }
    if (app.count("--dpi")) {
        if (!ParseNumber(dpi, print::kMinDpi, print::kMaxDpi, &number)) {
            return Usage("dpi '" + dpi + "' is not a number from " + std::to_string(print::kMinDpi) + " to " +
                         std::to_string(print::kMaxDpi));
        }
        args.dpi = static_cast<int32_t>(number);
    }
    args.paperGiven = app.count("--paper") != 0;
    if (const std::string error = print::ParsePaper(args.paperGiven ? paper : "a4", &args.paper); !error.empty()) {
        return Usage(error);
    }
    if (app.count("--dither")) {
        if (dither != "diffusion" && dither != "ordered") {
            return Usage("dither method '" + dither + "' is not 'diffusion' or 'ordered'");
        }
        args.dither = dither == "ordered" ? print::Dither::Ordered : print::Dither::Diffusion;
    }
    if (app.count("--intent") && !print::ParseRenderingIntent(intent, &args.intent)) {
        return Usage("rendering intent '" + intent + "' is not perceptual, relative, saturation or absolute");
    }
    if (app.count("--profile") && args.profile.empty()) return Usage("--profile needs a file name");
    if (app.count("--preview") && args.preview.empty()) return Usage("--preview needs a file name");
    if (app.count("--max-memory")) {
        if (const std::string error = ParseMemoryBudget(memory, &args.maxMemory); !error.empty()) return Usage(error);
    }
    if (app.count("--threads")) {
        if (!ParseNumber(threads, 1, print::kMaxJobThreads, &number)) {
            return Usage("threads '" + threads + "' is not a number from 1 to " + std::to_string(print::kMaxJobThreads));
        }
        args.threads = static_cast<int>(number);
    }
    if (app.count("--output") && args.output.empty()) return Usage("--output needs a file name");

    if (args.output.empty()) return Usage("no output given (-o FILE, or -o - for standard output)");
    if (args.chart && !args.inputs.empty()) return Usage("give either --chart or input files, not both");
    if (!args.chart && args.inputs.empty()) return Usage("no input given (an image file, or --chart)");
    if (args.verbose && args.quiet) return Usage("give either -v or -q, not both");
    if (args.fit && args.width != 0) return Usage("give either --width or --fit, not both");
    int stdinInputs = 0;
    for (const std::string& input : args.inputs) stdinInputs += input == "-" ? 1 : 0;
    if (stdinInputs > 1) return Usage("standard input can be read only once");
    if (args.chart && args.width != 0 && args.width < print::kMinChartWidth) {
        return Usage("the chart needs a width of at least " + std::to_string(print::kMinChartWidth));
    }
    return -1;
}

// Why a page of this size cannot be printed, or "": too wide for the mode's lines, too many
// pixels, or larger than the paper that was asked for.
std::string PageProblem(const Arguments& args, const print::PrintMode& mode, int32_t width, int64_t height,
                        int32_t number) {
    // Only a size the user did not choose is worth a hint at choosing one; a paper shrinks a
    // picture to its printable area.
    const char* hint = args.fit          ? " (try a lower --dpi)"
                       : args.width != 0 ? ""
                       : args.paperGiven ? " (try a lower --dpi, or --width)"
                                         : " (try --paper or --width)";
    if (std::string error = print::CheckPageSize(mode, width, height, number, hint); !error.empty()) return error;
    if (args.paperGiven && (width > print::MmToPixels(print::PrintableWidthMm(args.paper), args.dpi) ||
                            height > print::MmToPixels(print::PrintableHeightMm(args.paper), args.dpi))) {
        return "page " + std::to_string(number) + " is " +
               print::MillimetreText(print::PixelsToMm(width, args.dpi), print::PixelsToMm(height, args.dpi)) +
               " at " + std::to_string(args.dpi) + " dpi, larger than the printable area of the " + args.paper.name +
               " paper (" +
               print::MillimetreText(print::PrintableWidthMm(args.paper), print::PrintableHeightMm(args.paper)) +
               ")" + (args.fit ? "" : " (try --fit)");
    }
    return {};
}

// The size a page is printed at: as asked with --width or --fit, else its physical size or one
// pixel per dot, inside the paper's printable area when a paper was named.
images::PictureSize RulesSize(const Arguments& args, const images::PageHeader& page) {
    images::SizeRequest request;
    request.width = args.width;
    request.fit = args.fit;
    request.paper = args.fit || args.paperGiven ? &args.paper : nullptr;
    request.dpi = args.dpi;
    return images::ChoosePictureSize(page, request);
}


// The chart at the width asked for; with --fit, as wide as fits the paper. It is drawn at that
// size, so its page keeps it; the page rules check it as they check a file's.
std::string SizeChart(const Arguments& args, print::TestChart* chart) {
    int32_t width = args.width != 0 ? args.width : print::kDefaultChartWidth;
    if (args.fit) {
        width = print::FitWidth(print::kMinChartWidth, print::TestChartHeight(print::kMinChartWidth), args.paper,
                                args.dpi);
        if (width < print::kMinChartWidth) {
            return "chart: the " + args.paper.name + " paper at " + std::to_string(args.dpi) +
                   " dpi is too small for the chart, which needs a width of at least " +
                   std::to_string(print::kMinChartWidth);
        }
    }
    *chart = print::SizeTestChart(width);
    return {};
}

// A printed page's size in pixels, as the summary gives it.
struct PageSize {
    int32_t width;
    int32_t height;
};

// "210.0 x 297.0 mm at 600 dpi", or "up to ..." when the pages differ.
std::string PageSizeText(const Arguments& args, const std::vector<PageSize>& sizes) {
    int32_t widest = 0, tallest = 0;
    bool same = true;
    for (const PageSize& size : sizes) {
        same = same && size.width == sizes[0].width && size.height == sizes[0].height;
        widest = std::max(widest, size.width);
        tallest = std::max(tallest, size.height);
    }
    std::string text = (same ? "" : "up to ") +
                       print::MillimetreText(print::PixelsToMm(widest, args.dpi), print::PixelsToMm(tallest, args.dpi)) +
                       " at " + std::to_string(args.dpi) + " dpi";
    if (args.paperGiven || args.fit) text += " on " + args.paper.name + " paper";
    return text;
}

struct StageTimes {
    double read = 0;
    double job = 0;  // separation, halftoning, the module and writing together
    double preview = 0;
    double total = 0;
};


// One line a page: the size it was printed at and why.
void PrintPageSizes(const Arguments& args, const std::vector<print::PrintedPage>& pages) {
    for (const print::PrintedPage& page : pages) {
        if (page.sizing.empty()) continue;
        std::fprintf(stderr, "bandjet print: %s page %d: %s (%d x %d) at %d dpi, %s\n", page.input.c_str(),
                     page.number,
                     print::MillimetreText(print::PixelsToMm(page.width, args.dpi), print::PixelsToMm(page.height, args.dpi))
                         .c_str(),
                     page.width, page.height, args.dpi, page.sizing.c_str());
    }
}

void PrintSummary(const Arguments& args, const print::PrintMode& mode, const print::JobResult& result,
                  const std::vector<PageSize>& sizes, const StageTimes& times) {
    std::fprintf(stderr,
                 "bandjet print: %s, %s, %s (%lld handed over), %s to %s in print mode %d (%s), "
                 "%.3f s, %.0f lines/s\n",
                 CountText(result.pages, "page").c_str(), PageSizeText(args, sizes).c_str(),
                 CountText(result.lines, "line").c_str(), static_cast<long long>(result.linesProduced),
                 CountText(result.bytes, "byte").c_str(), args.output == "-" ? "standard output" : args.output.c_str(),
                 mode.index, print::ColourModeDescription(mode.colorMode), times.job,
                 times.job > 0 ? static_cast<double>(result.lines) / times.job : 0.0);
    char preview[48] = "";
    if (!args.preview.empty()) std::snprintf(preview, sizeof preview, ", preview %.3f s", times.preview);
    std::fprintf(stderr,
                 "bandjet print: read %.3f s, separate and halftone %.3f s, module %.3f s, write %.3f s%s, "
                 "total %.3f s\n",
                 times.read, result.separateSeconds, result.moduleSeconds, result.writeSeconds, preview, times.total);
}

// Whether the output goes through a temporary file: an ordinary file, or one not there yet.
bool ThroughTemporaryFile(const std::string& path) {
    struct stat status;
    return path != "-" && (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode));
}

// Opens one output. Signals wait while a temporary file is made and named for removal; a pipe or
// a device is opened with them let in, as its opening may wait for a reader.
std::string OpenOne(const std::string& path, TemporaryFile which, print::OutputFile* file) {
    const bool hold = ThroughTemporaryFile(path);
    if (hold) HoldInterrupts(true);
    std::string error = print::OpenOutput(path, file);
    if (error.empty()) RemoveOnInterrupt(which, file->tempPath);
    if (hold) HoldInterrupts(false);
    return error;
}

// Opens the stream's output and the preview's, both through temporary files where they are
// ordinary files, so that neither is found unwritable after the work is done and an
// interrupted job leaves neither half-written.
std::string OpenOutputs(const Arguments& args, print::OutputFile* output, print::OutputFile* preview) {
    std::string error = OpenOne(args.output, TemporaryFile::Stream, output);
    if (error.empty() && !args.preview.empty()) error = OpenOne(args.preview, TemporaryFile::Preview, preview);
    return error;
}

void DiscardOutputs(print::OutputFile* output, print::OutputFile* preview) {
    print::DiscardOutput(output);
    print::DiscardOutput(preview);
    RemoveOnInterrupt(TemporaryFile::Stream, "");
    RemoveOnInterrupt(TemporaryFile::Preview, "");
}

std::string CommitOutputs(print::OutputFile* output, print::OutputFile* preview) {
    HoldInterrupts(true);
    std::string error = print::CommitOutput(output);
    if (error.empty()) error = print::CommitOutput(preview);
    RemoveOnInterrupt(TemporaryFile::Stream, "");
    RemoveOnInterrupt(TemporaryFile::Preview, "");
    HoldInterrupts(false);
    return error;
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
    options.maxMemory = args.maxMemory;
    options.threads = args.threads != 0 ? args.threads : print::UsableCpus();
    if (!args.quiet && isatty(STDERR_FILENO)) options.progress = stderr;

    // Nothing is read or written while an output would destroy an input or the other output.
    std::vector<PlannedOutput> planned = {{args.output, "-o"}};
    if (!args.preview.empty()) planned.push_back({args.preview, "--preview"});
    std::vector<std::string> read = args.inputs;
    if (!args.profile.empty()) read.push_back(args.profile);
    if (const std::string error = FindOverwrite(read, planned); !error.empty()) return Usage(error);
    if (IsTerminal(args.output)) {
        return Usage("refusing to write a printer stream to a terminal (redirect it, or use -o FILE)");
    }
    if (!args.preview.empty() && IsTerminal(args.preview)) {
        return Usage("refusing to write a PNG to a terminal (redirect it, or use --preview FILE.png)");
    }

    // The output profile is read once and its transform made before any page.
    print::ColourProfiles colour;
    if (const std::string error = print::StartColourProfiles(colour, args.profile, args.intent); !error.empty()) {
        return Fail(error);
    }
    options.colour = &colour;

    CatchInterrupts();
    const auto start = std::chrono::steady_clock::now();
    print::OutputFile output, preview;
    // However the command leaves from here, running out of memory included (which unwinds to
    // main), an output not yet committed is closed and its temporary file removed; after a
    // commit or a discard this does nothing.
    struct DiscardOnExit {
        print::OutputFile* output;
        print::OutputFile* preview;
        ~DiscardOnExit() { DiscardOutputs(output, preview); }
    } discardOnExit{&output, &preview};
    if (const std::string error = OpenOutputs(args, &output, &preview); !error.empty()) return Fail(error);

    // Every input is opened and its first page checked before the job starts, so a bad file costs
    // no stream; the pages are then read a row at a time as they are printed.
    const auto readStart = std::chrono::steady_clock::now();
    // The command's page rules, as the streamed job asks for them a page at a time.
    print::PageSizing sizing;
    sizing.size = [&args](const images::PageHeader& page) { return RulesSize(args, page); };
    sizing.problem = [&args, &options](int32_t width, int64_t height, int32_t number) {
        return PageProblem(args, options.mode, width, height, number);
    };
    // The chart is one input, drawn a band of rows at a time as the job reads it.
    print::TestChart chart;
    std::vector<std::string> inputs = args.inputs;
    if (args.chart) {
        if (const std::string error = SizeChart(args, &chart); !error.empty()) return Fail(error);
        inputs = {"chart"};
        sizing.size = nullptr;
        sizing.open = [&chart](images::ImageSource& source, const std::string& name) {
            return images::OpenDrawnPage(source, print::TestChartPage(chart), name);
        };
    }
    int32_t jobWidth = 0;
    if (const std::string error = print::CheckInputs(options, inputs, sizing, &jobWidth); !error.empty()) {
        return Fail(error);
    }
    StageTimes times;
    times.read = print::ElapsedSeconds(readStart);

    // The preview reads the stream back from the file written, or from a copy in a temporary file
    // when there is none (a pipe, a device, standard output).
    struct CopyFile {
        std::FILE* file = nullptr;
        ~CopyFile() {
            if (file != nullptr) std::fclose(file);
        }
    } copy;
    if (!args.preview.empty() && output.tempPath.empty()) {
        copy.file = std::tmpfile();
        if (copy.file == nullptr) return Fail(std::string("cannot make a temporary file for the preview: ") + std::strerror(errno));
        options.streamCopyFile = copy.file;
    }
    // A pipe or a device gets whole pages, so its reader never sees part of one.
    options.wholePages = output.tempPath.empty();
    options.outputName = args.output == "-" ? "standard output" : args.output;
    // A signal leaves the open page: a file is discarded, a pipe keeps the whole pages before it.
    options.stop = StopBetweenLines(true);
    options.stopPolicy = print::StopPolicy::LeavePage;
    // The preview is drawn as the job prints when its file can be written again at its start (a
    // temporary one); it is drawn after the job otherwise, or when the follower gives up.
    print::PreviewRequest request;
    request.mode = options.mode;
    request.pageMode = options.pageMode;
    request.paper = args.paper;
    request.dpi = args.dpi;
    request.maxMemory = args.maxMemory;
    request.progress = options.progress;
    print::PreviewFollow follow;
    const bool following = !args.preview.empty() && !preview.tempPath.empty() &&
                           print::StartPreviewFollow(follow, request, jobWidth, preview.file);
    if (following) options.watch = &follow.watch;
    const auto jobStart = std::chrono::steady_clock::now();
    print::InputJob run;
    print::RunInputJob(options, inputs, sizing, jobWidth, output.file, &run);
    times.read += run.readSeconds;
    print::JobResult& result = run.result;
    times.job = print::ElapsedSeconds(jobStart) - run.readSeconds;
    const auto followEnd = std::chrono::steady_clock::now();
    const bool followed = following && print::EndPreviewFollow(follow, result.error.empty() && result.stoppedBy == 0 &&
                                                                           *options.stop == 0, run.pages);
    times.preview = print::ElapsedSeconds(followEnd);
    for (const std::string& warning : run.colourWarnings) std::fprintf(stderr, "bandjet print: warning: %s\n", warning.c_str());
    StopBetweenLines(false);
    if (result.stoppedBy == 0 && *options.stop != 0) {
        // The signal came after the last line; the job is whole, but it was asked to stop.
        result.stoppedBy = *options.stop;
        result.error = std::string("stopped by signal ") + std::to_string(result.stoppedBy) + " (" +
                       strsignal(result.stoppedBy) + ")";
    }
    if (result.stoppedBy != 0) {
        DiscardOutputs(&output, &preview);
        Fail(result.error + (options.wholePages ? ", after " + CountText(result.pages, "page") + " sent whole"
                                                : ", " + args.output + " not written"));
        EndBySignal(result.stoppedBy);
    }
    if (!result.error.empty()) return Fail(result.error);

    std::vector<PageSize> sizes;
    for (const print::PrintedPage& page : run.pages) sizes.push_back({page.width, page.height});
    if (!args.preview.empty() && !followed) {
        const auto previewStart = std::chrono::steady_clock::now();
        const std::string name = args.preview == "-" ? "standard output" : args.preview;
        if (following) {
            if (const std::string error = print::RewindOutput(&preview); !error.empty()) return Fail(error);
        }
        std::FILE* written = nullptr;
        if (copy.file != nullptr) {
            written = std::fflush(copy.file) == 0 ? copy.file : nullptr;
        } else if (std::fflush(output.file) == 0) {
            written = std::fopen(output.tempPath.c_str(), "rb");
        }
        if (written == nullptr) return Fail(options.outputName + ": cannot read back the stream for the preview");
        request.pages = run.pages;
        const std::string error = print::WritePreview(written, request, preview.file, name);
        if (written != copy.file) std::fclose(written);
        if (!error.empty()) return Fail(error);
        times.preview += print::ElapsedSeconds(previewStart);
    }
    if (const std::string error = CommitOutputs(&output, &preview); !error.empty()) return Fail(error);
    times.total = print::ElapsedSeconds(start);
    if (args.verbose) {
        PrintSummary(args, options.mode, result, sizes, times);
        std::fprintf(stderr, "bandjet print: colour: %s\n", print::DescribeColourProfiles(colour).c_str());
        for (const std::string& note : run.colourNotes) std::fprintf(stderr, "bandjet print: colour: %s\n", note.c_str());
        PrintPageSizes(args, run.pages);
    }
    return 0;
}

}  // namespace bandjet::cli
