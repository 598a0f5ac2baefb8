// bandjet inspect: validates a printer stream, explains it and renders it back to a picture.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "bandjet/command_line.h"
#include "bandjet/commands.h"
#include "bandjet/inspect_html.h"
#include "bandjet/inspect_png.h"
#include "bandjet/inspect_report.h"
#include "bandjet/output_checks.h"
#include "bandjet/sheet_layout.h"
#include "decode/memory_budget.h"
#include "decode/stream_decoder.h"
#include "print/colour_modes.h"
#include "print/paper.h"
#include "print/print_mode.h"
#include "render/page_render.h"

namespace bandjet::cli {
namespace {

// The defaults named in this text are set elsewhere (kDefaultDpi, kDefaultMemoryBudget,
// kDefaultModeIndex), so a change to one of those needs a change here too.
constexpr const char* kHelp =
    "usage: bandjet inspect [OPTIONS] STREAM\n"
    "\n"
    "Checks every command of a printer stream ('-' reads standard input) and prints a summary\n"
    "per page: bands sent and skipped, plane sets, bytes per plane, coded against raw size, and\n"
    "the first error with its byte offset (on standard error).\n"
    "\n"
    "A stream does not say its bits per pixel. Without --mode or --bits, inspect takes the 4 bits\n"
    "of 'bandjet print's default mode 2 and says so; a stream printed in a 1- or 2-bit mode needs\n"
    "--mode INDEX or --bits N to be read right.\n"
    "\n"
    "Options:\n"
    "  --dump              one line per command with its byte offset\n"
    "  --json              the same facts as JSON (with --dump, every command too)\n"
    "  --png FILE          render each page to FILE; several pages give FILE-1.png, FILE-2.png,\n"
    "                      ... or FILE's %d replaced by the page number; '-' for standard output\n"
    "  --html FILE         a self-contained HTML report: the pages, their bands and every command\n"
    "  --planes            with --png, one greyscale image per plane instead of the composite\n"
    "  --mode INDEX        the stream's print mode (see 'bandjet modes'): colour mode and bits\n"
    "                      per pixel, for streams that show only the K and k plane sets\n"
    "  --bits N            bits per pixel of the planes: 1, 2 or 4 (default: from --mode, else\n"
    "                      4, those of 'bandjet print's default mode 2)\n"
    "  --width PIXELS      line width (default: the longest line of each page)\n"
    "  --paper SIZE        with --png or --html, draw each page on its sheet: a4, letter or\n"
    "                      WIDTHxHEIGHTmm, the printable area outlined (without it a page is\n"
    "                      drawn down and right to its last ink)\n"
    "  --dpi N             the stream's pixels per inch on paper, for --paper (default 600)\n"
    "  --max-memory SIZE   the memory inspect may take (default 512M; K, M, G): a stream\n"
    "                      that needs more to be read and checked is refused\n"
    "  --page-mode         the stream of a page-mode job: its pages form one continuous strip\n"
    "  -q, --quiet         no summary: the exit status and any error alone\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 the stream is valid, 1 it is not, 2 bad usage, an I/O error or a stream that\n"
    "needs more than --max-memory.\n";

// Returns UsageError's 2, so a check in ParseArguments can print its message and leave in one
// statement.
int Usage(const std::string& message) { return UsageError("inspect", message); }

// Filled once by ParseArguments and then read by RunInspect. The picture writers also reach it
// through a pointer in the SheetChoice, so it has to live until they are done.
struct Arguments {
    std::string stream;
    std::string png;
    std::string html;
    bool dump = false;
    bool json = false;
    bool planes = false;
    bool quiet = false;
    // What the decoder is told about the stream. A bitsPerPixel of 0 stands for "not given" while
    // the arguments are parsed; it is set by the time ParseArguments returns -1.
    decode::DecodeOptions options;
    render::LevelCounts levels;  // from --mode: full ink of each plane
    // Without --mode or --bits: the bits of print's default mode, and its levels for a stream
    // of its colour mode.
    bool bitsAssumed = false;
    // Kept apart from options because only the bits are assumed: the colour mode here is compared
    // with the one the decoder finds, not imposed on it.
    decode::DecodeOptions defaultMode;
    render::LevelCounts defaultLevels;
    bool sheet = false;  // --paper or --dpi: pictures on their sheet
    print::Paper paper;
    int32_t dpi = print::kDefaultDpi;
    // Limits both the stream held in memory and what the decoder takes beside it.
    uint64_t maxMemory = decode::kDefaultMemoryBudget;
};

// A plain function with an untyped context, so that it fits the pointer in SheetChoice. The
// context must be the Arguments whose paper and dpi apply.
render::SheetLayout LayOutPage(const void* context, int32_t width, int64_t height) {
    const auto& args = *static_cast<const Arguments*>(context);
    return print::LayOutSheet(args.paper, args.dpi, width, height);
}

// The colour mode, bits per pixel and level counts of a print mode of the table.
bool ApplyMode(long index, decode::DecodeOptions& options, render::LevelCounts& levels) {
    // An index the table lacks returns false before options or levels are touched.
    print::PrintMode mode;
    if (!print::DescribeMode(static_cast<int32_t>(index), &mode)) return false;
    options.colorMode = mode.colorMode;
    if (mode.colorMode != print::kColourModeLevels) {
        // Counts are appended, so levels has to come in empty. A mode with kColourModeLevels adds
        // none.
        for (int p = 0; p < mode.sourcePlanes; ++p) levels.push_back(mode.planes[p].levelCount);
    }
    // Bits already set by --bits win over the mode's own, which is why --bits has to be parsed
    // before this is called.
    if (options.bitsPerPixel == 0) options.bitsPerPixel = mode.streamBitsPerPixel;
    return true;
}

// Returns -1 to go on, or the exit status.
int ParseArguments(int argc, char** argv, Arguments& args) {
    CommandLine line;
    PrepareCommandLine(line, "inspect", kHelp);
    CLI::App& app = line.app;
    // Numeric options are taken as text and parsed below, so that a bad value gets the command's
    // own message with the expected range instead of a CLI11 conversion error.
    std::string mode, bits, width, paper, dpi, memory;
    // A list, though one stream is allowed, so that a second one can be named in the message.
    std::vector<std::string> streams;
    app.add_flag("--dump", args.dump);
    app.add_flag("--json", args.json);
    app.add_flag("--planes", args.planes);
    app.add_flag("--page-mode", args.options.pageMode);
    app.add_flag("-q,--quiet", args.quiet);
    app.add_option("--png", args.png);
    app.add_option("--html", args.html);
    app.add_option("--mode", mode);
    app.add_option("--bits", bits);
    app.add_option("--width", width);
    app.add_option("--paper", paper);
    app.add_option("--dpi", dpi);
    app.add_option("--max-memory", memory);
    app.add_option("STREAM", streams);
    if (const int status = ParseCommandLine(line, argc, argv); status >= 0) return status;

    long number = 0;
    // -1 means that --mode was not given, since index 0 is within the accepted range.
    long modeIndex = -1;
    // Further down an empty name means the option is absent, so an empty name given on purpose has
    // to be refused here, where count can still tell the two apart.
    if (app.count("--png") && args.png.empty()) return Usage("--png needs a file name");
    // "-" is refused as well: standard output is offered for the PNG alone.
    if (app.count("--html") && (args.html.empty() || args.html == "-")) return Usage("--html needs a file name");
    print::PrintMode described;
    // Looking the mode up here as well as checking its range means that the ApplyMode call below
    // cannot fail, and its result is not tested there.
    if (app.count("--mode") &&
        (!ParseNumber(mode, 0, 32767, &modeIndex) || !print::DescribeMode(static_cast<int32_t>(modeIndex), &described))) {
        return Usage("--mode " + mode + ": not a supported print mode (see 'bandjet modes')");
    }
    if (app.count("--bits")) {
        // The range lets 1 to 4 through, so 3 has to be excluded by itself.
        if (!ParseNumber(bits, 1, 4, &number) || number == 3) return Usage("--bits " + bits + ": expected 1, 2 or 4");
        args.options.bitsPerPixel = static_cast<int>(number);
    }
    if (app.count("--width")) {
        if (!ParseNumber(width, 1, 32767, &number)) return Usage("--width " + width + ": expected 1 to 32767 pixels");
        args.options.width = static_cast<int>(number);
    }
    // Either option asks for sheets: --dpi alone draws on a4, and --paper alone uses the default
    // dpi.
    args.sheet = app.count("--paper") || app.count("--dpi");
    // Parsed even without --paper, so args.paper holds a usable size in every case.
    if (const std::string error = print::ParsePaper(app.count("--paper") ? paper : "a4", &args.paper); !error.empty()) {
        return Usage(error);
    }
    if (app.count("--dpi")) {
        if (!ParseNumber(dpi, print::kMinDpi, print::kMaxDpi, &number)) {
            return Usage("dpi '" + dpi + "' is not a number from " + std::to_string(print::kMinDpi) + " to " +
                         std::to_string(print::kMaxDpi));
        }
        args.dpi = static_cast<int32_t>(number);
    }
    // The sheet affects pictures only, so without one the options would silently do nothing.
    if (args.sheet && args.png.empty() && args.html.empty()) return Usage("--paper and --dpi need --png FILE or --html FILE");
    if (app.count("--max-memory")) {
        if (const std::string error = ParseMemoryBudget(memory, &args.maxMemory); !error.empty()) return Usage(error);
    }
    if (streams.size() > 1) return Usage("more than one STREAM: '" + streams[0] + "' and '" + streams[1] + "'");
    if (streams.empty()) return Usage("missing STREAM");
    args.stream = streams[0];
    if (args.planes && args.png.empty()) return Usage("--planes needs --png FILE");
    if (args.quiet && (args.dump || args.json)) return Usage("give either -q or --dump/--json, not both");
    // Three cases: --mode gives colour mode, levels and any bits not yet set; --bits alone leaves
    // the levels empty; with neither, the default mode supplies the bits and bitsAssumed records
    // that they are a guess.
    if (modeIndex >= 0) {
        ApplyMode(modeIndex, args.options, args.levels);
    } else if (args.options.bitsPerPixel == 0) {
        // A stream does not say its bits per pixel; 'bandjet print' writes its default mode's
        // unless told otherwise, so that is the likeliest.
        ApplyMode(print::kDefaultModeIndex, args.defaultMode, args.defaultLevels);
        args.options.bitsPerPixel = args.defaultMode.bitsPerPixel;
        args.bitsAssumed = true;
    }
    std::vector<PlannedOutput> outputs;
    if (!args.png.empty()) outputs.push_back({args.png, "--png"});
    if (!args.html.empty()) outputs.push_back({args.html, "--html"});
    // Runs before the stream or any output is opened, so a clash reported here ends the command
    // with the files untouched.
    if (const std::string error = FindOverwrite({args.stream}, outputs); !error.empty()) return Usage(error);
    if (!args.png.empty() && IsTerminal(args.png)) {
        return Usage("refusing to write a PNG to a terminal (redirect it, or use --png FILE)");
    }
    return -1;
}

// Reads the whole stream; *tooLarge when it would hold more than limit bytes (a file's size is
// known before it is read, a pipe's only as it comes).
bool ReadAll(std::FILE* file, std::vector<uint8_t>& bytes, uint64_t limit, bool* tooLarge) {
    // Returns false for a read error only. A stream over the limit returns true with *tooLarge set
    // and bytes incomplete, so the caller has to test both.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        if (static_cast<uint64_t>(status.st_size) > limit) {
            *tooLarge = true;
            return true;
        }
        // Reserving the whole size up front avoids regrowing, which lets a regular file use the
        // full limit in the loop below.
        bytes.reserve(static_cast<size_t>(status.st_size));
    }
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // A growing copy may take twice what it holds.
        if (bytes.size() + got > (bytes.capacity() >= bytes.size() + got ? limit : limit / 2)) {
            *tooLarge = true;
            return true;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // fread returns 0 at the end of the data and on an error alike; ferror tells them apart.
    return !std::ferror(file);
}

}  // namespace

// Reads the stream, decodes it, prints the text, writes the pictures and only then reports an
// error in the stream, so an invalid stream still gets its summary. A failed read or write returns
// 2 on the spot, ahead of the 1 for an invalid stream.
int RunInspect(int argc, char** argv) {
    Arguments args;
    if (const int status = ParseArguments(argc, argv, args); status >= 0) return status;

    // Kept to the end of the function, because the PNG and HTML writers go through the raw stream
    // again.
    std::vector<uint8_t> bytes;
    InspectSource source;
    bool tooLarge = false;
    if (args.stream == "-") {
#ifdef _WIN32
        // In text mode Windows would turn CR LF pairs into LF and take a Ctrl-Z byte as the end,
        // damaging binary data.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        source.name = "standard input";
        if (!ReadAll(stdin, bytes, args.maxMemory, &tooLarge)) {
            std::fprintf(stderr, "bandjet inspect: standard input: %s\n", std::strerror(errno));
            return 2;
        }
    } else {
        source.name = args.stream;
        std::FILE* file = std::fopen(args.stream.c_str(), "rb");
        if (!file) {
            std::fprintf(stderr, "bandjet inspect: %s: %s\n", args.stream.c_str(), std::strerror(errno));
            return 2;
        }
        const bool ok = ReadAll(file, bytes, args.maxMemory, &tooLarge);
        // Saved before fclose, which may change errno and so spoil the message.
        const int readError = errno;
        std::fclose(file);
        if (!ok) {
            std::fprintf(stderr, "bandjet inspect: %s: %s\n", args.stream.c_str(), std::strerror(readError));
            return 2;
        }
    }
    // Exit status 2 and not 1: the stream was not checked, so nothing is known about its validity.
    if (tooLarge) {
        std::fprintf(stderr, "bandjet inspect: %s: the stream is read whole, and it is larger than the memory budget of %s\n",
                     source.name.c_str(), decode::MemoryText(args.maxMemory).c_str());
        return 2;
    }
    source.size = bytes.size();

    // The stream is checked and counted first; its pages are rebuilt only when they are to be
    // rendered and fit an image.
    decode::DecodeOptions counting = args.options;
    // Changed in a copy, so that args.options still goes to the writers as the user gave it.
    counting.reconstruct = false;
    counting.maxMemory = args.maxMemory;
    // The capacity, not the size, is what the buffer really occupies, and it counts against the
    // same budget.
    counting.memoryInUse = bytes.capacity();
    decode::DecodeResult result = decode::DecodeStream(bytes.data(), bytes.size(), counting);
    // The note about assumed bits is left out for kColourModeLevels. The default mode's levels are
    // used only if the stream turns out to have that mode's colour mode; otherwise args.levels
    // stays empty.
    if (args.bitsAssumed && result.colorMode != print::kColourModeLevels) {
        result.bitsAssumed = true;
        if (result.colorMode == args.defaultMode.colorMode) args.levels = args.defaultLevels;
    }

    // A PNG on standard output leaves the text for standard error.
    std::FILE* text = args.png == "-" ? stderr : stdout;
#ifdef _WIN32
    // Without binary mode Windows would write a CR before each LF byte of the PNG.
    if (args.png == "-") _setmode(_fileno(stdout), _O_BINARY);
#endif
    // JSON takes the place of both texts, with the commands included in it when --dump is given.
    // The note on sheets is printed only with the plain summary, so the JSON stays parseable.
    if (!args.quiet && args.json) {
        PrintJson(text, source, result, args.dump);
    } else if (!args.quiet) {
        if (args.dump) PrintDump(text, result);
        PrintSummary(text, source, result);
        if (!args.sheet && !(args.png.empty() && args.html.empty())) {
            std::fprintf(text, "NOTE: each page is drawn down and right to its last ink; --paper (and --dpi) draw it on "
                               "its sheet.\n");
        }
    }
    // A null function tells the writers to draw without a sheet. The pointer to args is borrowed,
    // not owned.
    const render::SheetChoice sheet{&args, args.sheet ? LayOutPage : nullptr};
    if (!args.png.empty()) {
        // Asked before the first picture is written, so pages that do not fit leave no partial set
        // of files.
        if (!PagesFitImages(result, sheet)) return 2;
        if (!WritePagePngs(bytes.data(), bytes.size(), result, args.options, args.png, args.planes, args.levels, sheet)) {
            return 2;
        }
    }
    if (!args.html.empty() && !WriteHtmlFile(args.html, source, result, bytes, args.options, args.levels, sheet)) return 2;
    // Buffered text may meet a full disk or closed pipe only when flushed; without this check the
    // command could lose output and still return 0.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "bandjet inspect: standard output: %s\n", std::strerror(errno));
        return 2;
    }
    // Has to come before the general case below, which would call the stream invalid and return 1
    // although it merely needs more memory.
    if (result.error && result.error->overBudget) {
        std::fprintf(stderr, "bandjet inspect: %s: %s (give --max-memory)\n", source.name.c_str(),
                     decode::FormatError(*result.error).c_str());
        return 2;
    }
    if (result.error) {
        std::fprintf(stderr, "bandjet inspect: %s: invalid stream: %s\n", source.name.c_str(),
                     decode::FormatError(*result.error).c_str());
        return 1;
    }
    return 0;
}

}  // namespace bandjet::cli
