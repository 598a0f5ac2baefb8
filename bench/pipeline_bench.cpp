// The whole print paths end to end, each beside a reference measured in the same run: the
// bandjet command on a photo PNG (1 and 4 cores, with and without its preview) against inflating
// the PNG's image data alone; the CUPS filter on an 8-bit CMYK photo raster and a text raster
// against a plain scalar Floyd-Steinberg over the same raster on one core, and on a 1-bit raster
// it passes through; the printer application on 20 pages of PWG raster; and the CUPS chain on a
// photo PDF with the PPD as shipped against Ghostscript asked for 1-bit raster. The programs and
// references run in turns, each measure's median of the runs is taken, and a table of ratios
// against the targets is printed.
//
//   bandjet_pipeline_bench [--small] [--runs N] [--no-cups-chain] [--keep]
//
// --small makes every page a tenth of its size each way and runs the CUPS chain on A6 at
// 300 dpi, to prove the program works in seconds; --keep leaves the pages and outputs in the
// temporary folder, whose name is printed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "child_runs.h"
#include "pipeline_pages.h"
#include "reference_loops.h"

namespace {

using namespace bandjet::bench;
using Clock = std::chrono::steady_clock;

constexpr int kManyCores = 4;
constexpr int kPwgPages = 20;

struct Options {
    bool small = false;
    bool cupsChain = true;
    bool keep = false;
    int runs = 5;
    std::string before;  // a bandjet command of an earlier build, timed on 1 core as the first row's reference
};

struct Setup {
    Options options;
    std::string folder;
    std::vector<int> cpus;
    PipelinePage photo;  // the photo, the text page and the 1-bit page share its size
    PipelinePage pwg;
    std::vector<uint8_t> photoRaster;
    std::vector<uint8_t> textRaster;
    std::vector<uint8_t> pngData;
    size_t pngInflated = 0;
    bool printThreads = false;  // bandjet print --help lists --threads
    std::string failure;        // the first program that failed, with its message
};

double SecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs a program of a measure; a failure is kept for the report and the time is still returned.
double Timed(Setup& setup, const std::string& name, const std::vector<std::string>& argv,
             const std::vector<std::string>& environment, int cores, const std::string& output) {
    const std::string log = setup.folder + "/" + name + ".log";
    const ChildRun run = RunPinned(argv, environment, setup.cpus, cores, output, log, 600);
    if (run.status != 0 && setup.failure.empty()) {
        setup.failure = name + " failed (status " + std::to_string(run.status) + "): " + ReadText(log).substr(0, 2000);
    }
    return run.seconds;
}

std::vector<std::string> PrintCommand(const Setup& setup, int cores, bool preview, const std::string& cli = BANDJET_CLI) {
    std::vector<std::string> argv = {cli, "print", setup.folder + "/photo.png", "--mode", "2",
                                     "--paper", "a4", "--dpi", "600", "-q", "-o", setup.folder + "/print.prn"};
    if (setup.printThreads && cli == BANDJET_CLI) argv.insert(argv.end(), {"--threads", std::to_string(cores)});
    if (preview) argv.insert(argv.end(), {"--preview", setup.folder + "/preview.png"});
    return argv;
}

std::vector<std::string> FilterCommand(const std::string& options, const std::string& raster) {
    return {BANDJET_FILTER, "1", "bench", "page", "1", options, raster};
}

std::string PpdEnvironment() { return std::string("PPD=") + BANDJET_PPD; }

// The CUPS chain: a server-bin folder of the system's filters and the built rastertobandjet, the
// photo PDF made with Ghostscript, and a copy of the PPD whose CMYK1 asks Ghostscript for 1 bit.
std::string PrepareCupsChain(Setup& setup) {
    namespace fs = std::filesystem;
    const fs::path filters = fs::path(setup.folder) / "serverbin" / "filter";
    std::error_code error;
    fs::create_directories(filters, error);
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter", error)) {
        if (entry.path().filename() != "rastertobandjet") fs::create_symlink(entry.path(), filters / entry.path().filename(), error);
    }
    fs::copy_file(BANDJET_FILTER, filters / "rastertobandjet", fs::copy_options::overwrite_existing, error);
    if (error) return "the server-bin folder could not be made: " + error.message();
    if (const std::string made = WritePhotoPostScript(setup.folder + "/photo.ps", setup.options.small ? 120 : 1200);
        !made.empty()) {
        return made;
    }
    const ChildRun pdf = RunPinned({GHOSTSCRIPT, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                    "-sOutputFile=" + setup.folder + "/photo.pdf", setup.folder + "/photo.ps"},
                                   {}, setup.cpus, 1 << 20, "", setup.folder + "/pdfwrite.log", 300);
    if (pdf.status != 0) return "Ghostscript could not make the photo PDF";
    std::string ppd = ReadText(BANDJET_PPD);
    const std::string eight = "*ColorModel CMYK1/Colour, 1 bit: \"<</cupsColorSpace 6/cupsColorOrder 0/cupsBitsPerColor 8";
    const size_t at = ppd.find(eight);
    if (at == std::string::npos) return "the PPD's CMYK1 does not ask for 8 bits";
    ppd[at + eight.size() - 1] = '1';
    std::ofstream(setup.folder + "/one-bit.ppd") << ppd;
    return {};
}

std::vector<std::string> ChainCommand(const Setup& setup, const std::string& ppd) {
    std::vector<std::string> argv = {CUPSFILTER, "-e", "-p", ppd, "-m", "printer/bandjet", "-o", "ColorModel=CMYK1"};
    if (setup.options.small) argv.insert(argv.end(), {"-o", "Resolution=300dpi", "-o", "PageSize=A6"});
    argv.push_back(setup.folder + "/photo.pdf");
    return argv;
}

std::vector<std::string> ChainEnvironment(const Setup& setup) {
    return {"CUPS_SERVERBIN=" + setup.folder + "/serverbin", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
}

// The printer application in a folder of its own on a loopback port, with one printer whose
// file device lies in that folder.
struct AppRun {
    bandjet::printer_app_test::AppServer server;
    std::string error;
};

void StartApp(Setup& setup, AppRun& app) {
    // The server's folder is made inside the benchmark's own, which is removed at the end.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string saved = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", setup.folder.c_str(), 1);
    app.error = app.server.Prepare();
    if (tmpdir != nullptr) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    if (!app.error.empty()) return;
    // The server and everything it starts run on the cores of the measure.
    PinTo(setup.cpus, kManyCores);
    app.error = app.server.Start();
    PinTo(setup.cpus, static_cast<int>(setup.cpus.size()));
    if (!app.error.empty()) return;
    // The device file is made first: the server writes into a file, it does not create one.
    const std::string device = app.server.folder + "/printed.prn";
    std::ofstream(device, std::ios::binary).flush();
    app.error = app.server.AddPrinter("bench", "bandjet_cmyk", device);
}

// Ends the server by its process id: SIGTERM, and SIGKILL when it has not ended within 10 s.
void EndApp(AppRun& app) {
    const pid_t pid = app.server.pid;
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > 10) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    app.server.pid = -1;
}

// Seconds from submitting the PWG pages to the job's completion.
double AppJob(Setup& setup, AppRun& app) {
    std::string error;
    const auto start = Clock::now();
    const int job = app.server.Submit("bench", setup.folder + "/pages.pwg", {}, &error);
    const std::string state = job > 0 ? app.server.WaitForJob("bench", job, 600) : "";
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (state != "completed" && setup.failure.empty()) {
        setup.failure = "the printer application's job " + std::to_string(job) + " ended as '" + state + "' " + error;
    }
    return seconds;
}

// A row of the table: what is measured, how it compares with its targets.
struct Row {
    const char* measure;
    const char* unit;
    double value;
    bool higherIsBetter;
    double must;
    double aim;
};

void PrintRow(const Row& row) {
    const bool meetsMust = row.higherIsBetter ? row.value >= row.must : row.value <= row.must;
    const bool meetsAim = row.higherIsBetter ? row.value >= row.aim : row.value <= row.aim;
    std::printf("| %s | %.3g %s | %s %.3g | %.3g | %s |\n", row.measure, row.value, row.unit,
                row.higherIsBetter ? ">=" : "<=", row.must, row.aim,
                meetsAim ? "meets the aim" : meetsMust ? "meets the must" : "misses the must");
}

int Usage(const char* problem) {
    std::fprintf(stderr, "bandjet_pipeline_bench: %s\nusage: bandjet_pipeline_bench [--small] [--runs N] [--no-cups-chain] [--keep] [--before BANDJET]\n",
                 problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--small") setup.options.small = true;
        else if (arg == "--no-cups-chain") setup.options.cupsChain = false;
        else if (arg == "--keep") setup.options.keep = true;
        else if (arg == "--runs" && i + 1 < argc) setup.options.runs = std::atoi(argv[++i]);
        else if (arg == "--before" && i + 1 < argc) setup.options.before = argv[++i];
        else return Usage(("unknown argument " + arg).c_str());
    }
    if (setup.options.runs < 1 || setup.options.runs > 100) return Usage("--runs takes 1 to 100");
    setup.cpus = AllowedCpus();
    if (setup.cpus.empty()) return Usage("the processors this process may use are unknown");
    const int scale = setup.options.small ? 10 : 1;
    // The photo fills the printable area of A4 at 600 dpi (203.2 x 287 mm); the PWG pages are
    // whole A4 sheets.
    setup.photo = {4800 / scale, 6779 / scale, 600};
    setup.pwg = {4960 / scale, 7016 / scale, 600};
    std::string pattern = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                          "/bandjet-pipeline.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return Usage("no temporary folder can be made");
    setup.folder = pattern;
    std::printf("pages in %s\n", setup.folder.c_str());

    // The pages.
    std::string made = WritePhotoPng(setup.folder + "/photo.png", setup.photo);
    setup.photoRaster = PhotoCmyk(setup.photo);
    setup.textRaster = TextCmyk(setup.photo);
    if (made.empty()) made = WriteCupsRaster(setup.folder + "/photo.ras", setup.photo, 8, setup.photoRaster);
    if (made.empty()) made = WriteCupsRaster(setup.folder + "/text.ras", setup.photo, 8, setup.textRaster);
    if (made.empty()) made = WriteCupsRaster(setup.folder + "/one-bit.ras", setup.photo, 1, DitheredPhotoCmyk1(setup.photo));
    if (made.empty()) made = WriteTextPwg(setup.folder + "/pages.pwg", setup.pwg, kPwgPages);
    if (made.empty()) made = ReadPngImageData(setup.folder + "/photo.png", &setup.pngData, &setup.pngInflated);
    if (!made.empty()) {
        std::fprintf(stderr, "bandjet_pipeline_bench: %s\n", made.c_str());
        return 1;
    }
    setup.printThreads = HelpMentions({BANDJET_CLI, "print"}, "--threads", setup.folder + "/help.txt");
    std::string chainProblem;
    if (setup.options.cupsChain) {
        chainProblem = std::strlen(CUPSFILTER) == 0 || std::strlen(GHOSTSCRIPT) == 0
                           ? "cupsfilter or Ghostscript was not found when the benchmark was built"
                           : PrepareCupsChain(setup);
    }
    const bool chain = setup.options.cupsChain && chainProblem.empty();
    if (!chainProblem.empty() && std::strlen(CUPSFILTER) != 0 && std::strlen(GHOSTSCRIPT) != 0) {
        setup.failure = "the CUPS chain could not be prepared: " + chainProblem;
    }
    AppRun app;
    StartApp(setup, app);
    if (!app.error.empty() && setup.failure.empty()) setup.failure = "the printer application: " + app.error;

    // Every measure once a turn, so the machine's drift over time falls on all of them alike.
    std::map<std::string, std::vector<double>> times;
    std::vector<uint8_t> inflated(setup.pngInflated);
    std::vector<uint8_t> copy(setup.photoRaster.size());
    volatile uint64_t sink = 0;
    const std::vector<std::string> ppd = {PpdEnvironment()};
    for (int run = 0; run < setup.options.runs; ++run) {
        times["print 1"].push_back(Timed(setup, "print-1", PrintCommand(setup, 1, false), {}, 1, ""));
        if (!setup.options.before.empty()) {
            times["before 1"].push_back(Timed(setup, "before-1", PrintCommand(setup, 1, false, setup.options.before), {}, 1, ""));
        }
        times["print 4"].push_back(Timed(setup, "print-4", PrintCommand(setup, kManyCores, false), {}, kManyCores, ""));
        times["preview 4"].push_back(
            Timed(setup, "preview-4", PrintCommand(setup, kManyCores, true), {}, kManyCores, ""));
        times["filter photo"].push_back(Timed(setup, "filter-photo", FilterCommand("BandjetMode=2", setup.folder + "/photo.ras"),
                                              ppd, kManyCores, setup.folder + "/photo.prn"));
        times["filter text"].push_back(Timed(setup, "filter-text", FilterCommand("BandjetMode=2", setup.folder + "/text.ras"),
                                             ppd, kManyCores, setup.folder + "/text.prn"));
        times["filter 1-bit"].push_back(Timed(setup, "filter-1-bit",
                                              FilterCommand("ColorModel=CMYK1", setup.folder + "/one-bit.ras"), ppd,
                                              kManyCores, setup.folder + "/one-bit.prn"));
        if (app.error.empty()) times["app"].push_back(AppJob(setup, app));
        if (chain) {
            times["chain 8"].push_back(Timed(setup, "chain-8", ChainCommand(setup, BANDJET_PPD), ChainEnvironment(setup),
                                             kManyCores, setup.folder + "/chain-8.prn"));
            times["chain 1"].push_back(Timed(setup, "chain-1", ChainCommand(setup, setup.folder + "/one-bit.ppd"),
                                             ChainEnvironment(setup), kManyCores, setup.folder + "/chain-1.prn"));
        }
        // The references, on one core of this process.
        PinTo(setup.cpus, 1);
        times["inflate"].push_back(SecondsOf([&] {
            if (!InflateAll(setup.pngData, inflated) && setup.failure.empty()) setup.failure = "zlib failed on the PNG";
        }));
        times["fs photo"].push_back(SecondsOf([&] {
            sink = sink + FloydSteinberg(setup.photoRaster.data(), setup.photo.width, setup.photo.height, 4, 16);
        }));
        times["fs text"].push_back(SecondsOf([&] {
            sink = sink + FloydSteinberg(setup.textRaster.data(), setup.photo.width, setup.photo.height, 4, 16);
        }));
        times["memcpy"].push_back(SecondsOf([&] {
            std::memcpy(copy.data(), setup.photoRaster.data(), copy.size());
            sink = sink + copy[copy.size() / 2];
        }));
        PinTo(setup.cpus, static_cast<int>(setup.cpus.size()));
    }
    EndApp(app);

    std::map<std::string, double> median;
    for (const auto& [name, values] : times) median[name] = Median(values);
    const auto m = [&](const char* name) { return median.count(name) != 0 ? median[name] : 0.0; };
    std::printf("\nMedians of %d runs in turns; %zu processors here (%ld online); the %d-core runs are pinned to "
                "the first %d this process may use, the 1-core runs and the references to the first.\n"
                "bandjet print %s --threads. Photo %d x %d pixels, PWG pages %d x %d at %d dpi.\n\n",
                setup.options.runs, setup.cpus.size(), sysconf(_SC_NPROCESSORS_ONLN), kManyCores,
                std::min<int>(kManyCores, static_cast<int>(setup.cpus.size())),
                setup.printThreads ? "takes" : "does not take", setup.photo.width, setup.photo.height, setup.pwg.width,
                setup.pwg.height, setup.pwg.dpi);
    std::printf("| measure | measured | must | aim | verdict |\n|---|---|---|---|---|\n");
    // The first row's reference is the command as it was before its pipeline when --before names
    // that build, else this build on one core.
    if (!setup.options.before.empty()) {
        PrintRow({"`bandjet print` photo, mode 2, the earlier build on 1 core over this one on 4 cores", "x faster",
                  m("before 1") / m("print 4"), true, 3, 5});
        PrintRow({"`bandjet print` photo, mode 2, this build: 1 core over 4 cores", "x faster", m("print 1") / m("print 4"),
                  true, 3, 5});
    } else {
        PrintRow({"`bandjet print` photo, mode 2, 1 core over 4 cores", "x faster", m("print 1") / m("print 4"), true, 3, 5});
    }
    PrintRow({"`bandjet print` photo (4 cores) over inflating its PNG data", "x the time", m("print 4") / m("inflate"),
              false, 1.5, 1.2});
    PrintRow({"`--preview` added to the print", "x the print alone", m("preview 4") / m("print 4"), false, 1.3, 1.1});
    PrintRow({"`rastertobandjet` photo (4 cores) over scalar Floyd-Steinberg on 1 core", "x its time",
              m("filter photo") / m("fs photo"), false, 0.5, 0.25});
    PrintRow({"`rastertobandjet` text page (4 cores) over the same", "x its time", m("filter text") / m("fs text"), false,
              0.2, 0.1});
    PrintRow({"`rastertobandjet` 1-bit pass-through (4 cores)", "s a page", m("filter 1-bit"), false, 0.1, 0.05});
    if (app.error.empty()) {
        PrintRow({"printer application, 20 PWG pages (4 cores)", "pages a minute", kPwgPages * 60 / m("app"), true, 150,
                  250});
    } else {
        std::printf("| printer application | not run: %s | | | |\n", app.error.c_str());
    }
    std::printf("\nSeconds: print %.3f on 1 core, %.3f on 4, %.3f with the preview; inflate %.3f; filter photo %.3f, "
                "text %.3f, 1-bit %.3f; Floyd-Steinberg photo %.3f, text %.3f; memcpy of the photo raster %.4f "
                "(%.0f MB/s)",
                m("print 1"), m("print 4"), m("preview 4"), m("inflate"), m("filter photo"), m("filter text"),
                m("filter 1-bit"), m("fs photo"), m("fs text"), m("memcpy"), static_cast<double>(copy.size()) / m("memcpy") / 1e6);
    if (app.error.empty()) std::printf("; printer application %.3f for %d pages", m("app"), kPwgPages);
    if (!setup.options.before.empty()) std::printf("; the earlier build's print %.3f on 1 core", m("before 1"));
    std::printf(".\n");
    if (chain) {
        std::printf("CUPS chain, photo PDF in CMYK1 (4 cores): %.3f s with Ghostscript asked for 8-bit raster (the PPD "
                    "as shipped), %.3f s asked for 1-bit: %.2f x the time.\n",
                    m("chain 8"), m("chain 1"), m("chain 8") / m("chain 1"));
    } else if (setup.options.cupsChain) {
        std::printf("CUPS chain not run: %s\n", chainProblem.c_str());
    }
    const int status = setup.failure.empty() ? 0 : 1;
    if (!setup.failure.empty()) std::fprintf(stderr, "bandjet_pipeline_bench: %s\n", setup.failure.c_str());
    if (!setup.options.keep) {
        std::error_code ignored;
        std::filesystem::remove_all(setup.folder, ignored);
    }
    return status;
}
