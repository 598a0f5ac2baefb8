// Speed of whole pages through the module's exported calls, beside memcpy of the same raster and
// libtiff's PackBits coder over the same plane bytes, all in one process. Prints one table of the
// medians: MB/s of raw input, lines per second, and the module's speed as a multiple of memcpy's
// and libtiff's (higher is faster), then the scaling of many contexts on as many threads. The
// multiples come from benchmarks that run the module and its references in turns, page by page.
//
//   bandjet_bench [--small] [Google Benchmark options]
//
// --small runs a page a tenth of A4 at 600 pixels per inch each way, to prove the program works.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bandjet/output.h"
#include "modes/mode_key.h"
#include "synthetic_page.h"
#include "tiff_packbits.h"

namespace {

using bandjet::bench::PageKind;
using bandjet::bench::SyntheticPage;

constexpr int32_t kModeOneBit = 0;     // colour mode 1, four 1-bit planes
constexpr int32_t kModeFourBit = 2;    // colour mode 1, four 4-bit planes
constexpr int32_t kModeLevels = 1947;  // colour mode 5, four 4-bit level planes split into eight
constexpr int kScalingThreads = 15;

int pageWidth = 4960;   // A4 at 600 pixels per inch
int pageHeight = 7016;

struct PageKey {
    PageKind kind;
    int bits;
    bool operator==(const PageKey& other) const { return kind == other.kind && bits == other.bits; }
};

// The page of the benchmarks being run; one page is kept at a time, since a 4-bit A4 page is 70 MB.
std::shared_ptr<const SyntheticPage> PageOf(PageKey key) {
    static std::mutex mutex;
    static PageKey current{PageKind::kBlank, 0};
    static std::shared_ptr<const SyntheticPage> page;
    std::lock_guard<std::mutex> lock(mutex);
    if (!page || !(current == key)) {
        page.reset();
        page = std::make_shared<const SyntheticPage>(
            bandjet::bench::MakeSyntheticPage(key.kind, pageWidth, pageHeight, key.bits, 20261220));
        current = key;
    }
    return page;
}

size_t SumChunks(const OutputChunkList* chunks) {
    size_t bytes = 0;
    for (int i = 0; i < chunks->count; ++i) bytes += chunks->entries[i].length;
    return bytes;
}

// One page through the exported calls as a driver makes them: every line with all its planes,
// the acknowledgement after each call, the flush at the end. Returns the stream's size.
// atLastLine, when given, runs before the flush.
size_t DrivePage(OutputHandle* handle, const PrintSettings& settings, const SyntheticPage& page, bool* refused,
                 const std::function<void()>& atLastLine = {}) {
    size_t sent = 0;
    OutputInitPart(handle, &settings);
    const OutputChunkList* chunks = nullptr;
    RasterLine line{};
    for (int y = 0; y < page.height; ++y) {
        line.lineNumber = y;
        for (int p = 0; p < page.planes; ++p) line.planes[p] = {page.line(p, y), int16_t(page.width), 0, 0, 0};
        if (OutputProduceThree(handle, &line, &chunks) != OutputOk) *refused = true;
        sent += SumChunks(chunks);
        OutputCompleteThree(handle);
    }
    if (atLastLine) atLastLine();
    if (OutputFlushThree(handle, &chunks) != OutputOk) *refused = true;
    sent += SumChunks(chunks);
    OutputCompleteThree(handle);
    return sent;
}

void SetPageRates(benchmark::State& state, const SyntheticPage& page) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.data.size()));
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(page.height), benchmark::Counter::kIsIterationInvariantRate);
}

void Module(benchmark::State& state, PageKey key, int32_t modeIndex) {
    const auto page = PageOf(key);
    const PrintSettings settings = bandjet::SettingsOfIndex(modeIndex, static_cast<int16_t>(page->width), 0);
    OutputHandle handle = nullptr;
    OutputOpen(&handle);
    OutputInitTwo(&handle, &settings, OutputInterfaceVersion);
    size_t sent = 0;
    bool refused = false;
    for (auto _ : state) sent = DrivePage(&handle, settings, *page, &refused);
    OutputClose(&handle);
    if (refused) state.SkipWithError("the module refused a call");
    SetPageRates(state, *page);
    state.counters["coded_bytes"] = static_cast<double>(sent);
}

struct Case {
    PageKind kind;
    int bits;
    int32_t mode;
};

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The module's speed against its references, measured back to back in every iteration: memcpy
// of the raster, libtiff's PackBits over the same planes and, for colour mode 5, the module in
// colour mode 1 at 4 bits. On a shared machine the speed drifts over seconds, so times measured
// in turns give steadier ratios than the medians of benchmarks run one after another.
void Ratios(benchmark::State& state, Case c) {
    const auto page = PageOf({c.kind, c.bits});
    std::vector<uint8_t> copy(page->data.size());
    std::vector<uint8_t> file;
    struct Context {
        OutputHandle handle = nullptr;
        PrintSettings settings{};
    };
    const auto open = [&](int32_t mode) {
        Context context;
        context.settings = bandjet::SettingsOfIndex(mode, static_cast<int16_t>(page->width), 0);
        OutputOpen(&context.handle);
        OutputInitTwo(&context.handle, &context.settings, OutputInterfaceVersion);
        return context;
    };
    Context module = open(c.mode);
    Context sameSource = open(kModeFourBit);
    const bool levels = c.mode == kModeLevels;
    bool refused = false;
    // One untimed turn first, so no timed one pays for first touches of its memory.
    std::memcpy(copy.data(), page->data.data(), page->data.size());
    bandjet::bench::TiffPackBitsPage(*page, file);
    DrivePage(&module.handle, module.settings, *page, &refused);
    if (levels) DrivePage(&sameSource.handle, sameSource.settings, *page, &refused);
    double moduleTime = 0, copyTime = 0, tiffTime = 0, sameSourceTime = 0;
    for (auto _ : state) {
        const double own = SecondsOf([&] { DrivePage(&module.handle, module.settings, *page, &refused); });
        copyTime += SecondsOf([&] {
            std::memcpy(copy.data(), page->data.data(), page->data.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        });
        tiffTime += SecondsOf([&] {
            if (bandjet::bench::TiffPackBitsPage(*page, file) == 0) state.SkipWithError("libtiff failed");
        });
        if (levels) {
            sameSourceTime +=
                SecondsOf([&] { DrivePage(&sameSource.handle, sameSource.settings, *page, &refused); });
        }
        moduleTime += own;
        state.SetIterationTime(own);
    }
    OutputClose(&module.handle);
    OutputClose(&sameSource.handle);
    if (refused) state.SkipWithError("the module refused a call");
    SetPageRates(state, *page);
    // Speed over speed: the reference's time over the module's.
    state.counters["x_memcpy"] = copyTime / moduleTime;
    state.counters["x_libtiff"] = tiffTime / moduleTime;
    if (levels) state.counters["x_mode2"] = sameSourceTime / moduleTime;
}

// Every case, grouped by page so each page is generated once.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {PageKind::kBlank, 1, kModeOneBit},        {PageKind::kBlank, 4, kModeFourBit},
        {PageKind::kBlank, 4, kModeLevels},        {PageKind::kText, 1, kModeOneBit},
        {PageKind::kText, 4, kModeFourBit},        {PageKind::kText, 4, kModeLevels},
        {PageKind::kDensePhoto, 1, kModeOneBit},   {PageKind::kDensePhoto, 4, kModeFourBit},
        {PageKind::kDensePhoto, 4, kModeLevels},   {PageKind::kSmoothPhoto, 4, kModeFourBit},
        {PageKind::kSmoothPhoto, 4, kModeLevels},
    };
    return cases;
}

std::string PageName(PageKey key) {
    return std::string(bandjet::bench::PageKindName(key.kind)) + ", " + std::to_string(key.bits) + " bit";
}
std::string CaseName(const Case& c) { return PageName({c.kind, c.bits}) + ", mode " + std::to_string(c.mode); }

const PageKey kScalingPage{PageKind::kDensePhoto, 1};
const std::string kScalingName = "threads: dense photo, 1 bit, mode 0";

void RegisterAll() {
    for (const Case& c : Cases()) {
        const PageKey key{c.kind, c.bits};
        benchmark::RegisterBenchmark(("module: " + CaseName(c)).c_str(), Module, key, c.mode)->UseRealTime();
        benchmark::RegisterBenchmark(("ratios: " + CaseName(c)).c_str(), Ratios, c)->UseManualTime();
    }
    benchmark::RegisterBenchmark(kScalingName.c_str(), Module, kScalingPage, kModeOneBit)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(kScalingThreads);
}

// Keeps the median rates of each benchmark for the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Rates {
        double bytesPerSecond = 0;
        double linesPerSecond = 0;
        std::map<std::string, double> ratios;  // the x_ counters of a ratios benchmark
    };
    std::map<std::string, Rates> medians;  // by name and thread count

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.aggregate_name != "median" && !(run.repetitions <= 1 && run.aggregate_name.empty())) continue;
            Rates& rates = medians[run.run_name.function_name + "#" + std::to_string(run.threads)];
            if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) rates.bytesPerSecond = it->second;
            if (auto it = run.counters.find("lines_per_second"); it != run.counters.end()) rates.linesPerSecond = it->second;
            for (const auto& [name, counter] : run.counters)
                if (name.rfind("x_", 0) == 0) rates.ratios[name] = counter;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Rates* find(const std::string& name, int threads = 1) const {
        const auto it = medians.find(name + "#" + std::to_string(threads));
        return it == medians.end() || it->second.bytesPerSecond <= 0 ? nullptr : &it->second;
    }
};

void PrintTable(const MedianReporter& reporter) {
    std::printf("\nPages of %d x %d pixels, 4 source planes; medians. Ratios are speed over speed (higher is\n"
                "faster), from the ratios benchmarks, which time the module and its references in turns.\n",
                pageWidth, pageHeight);
    std::printf("%-34s %10s %12s %10s %10s %10s\n", "case", "MB/s", "lines/s", "/ memcpy", "/ libtiff", "/ mode 2");
    for (const Case& c : Cases()) {
        const auto* module = reporter.find("module: " + CaseName(c));
        const auto* ratios = reporter.find("ratios: " + CaseName(c));
        if (module == nullptr) continue;
        std::printf("%-34s %10.1f %12.0f", CaseName(c).c_str(), module->bytesPerSecond / 1e6, module->linesPerSecond);
        const auto ratio = [&](const char* name) {
            if (ratios == nullptr) return 0.0;
            const auto it = ratios->ratios.find(name);
            return it == ratios->ratios.end() ? 0.0 : it->second;
        };
        for (const char* name : {"x_memcpy", "x_libtiff"}) {
            if (ratio(name) > 0) std::printf(" %10.3f", ratio(name));
            else std::printf(" %10s", "-");
        }
        if (ratio("x_mode2") > 0) std::printf(" %10.3f", ratio("x_mode2"));
        std::printf("\n");
    }
    // The references' own speeds, from the turns of the ratios benchmark of one case per page.
    for (const Case& c : {Case{PageKind::kText, 1, kModeOneBit}, Case{PageKind::kDensePhoto, 4, kModeFourBit}}) {
        const auto* ratios = reporter.find("ratios: " + CaseName(c));
        if (ratios == nullptr || ratios->ratios.count("x_memcpy") == 0 || ratios->ratios.count("x_libtiff") == 0) continue;
        std::printf("  (%s: memcpy %.0f MB/s, libtiff %.0f MB/s)\n", PageName({c.kind, c.bits}).c_str(),
                    ratios->bytesPerSecond / ratios->ratios.at("x_memcpy") / 1e6,
                    ratios->bytesPerSecond / ratios->ratios.at("x_libtiff") / 1e6);
    }
    const auto* one = reporter.find(kScalingName, 1);
    const auto* many = reporter.find(kScalingName, kScalingThreads);
    if (one != nullptr && many != nullptr) {
        std::printf("%d contexts on %d threads (%s): %.1f x one context's throughput (%.0f against %.0f MB/s)\n",
                    kScalingThreads, kScalingThreads, PageName(kScalingPage).c_str(),
                    many->bytesPerSecond / one->bytesPerSecond, many->bytesPerSecond / 1e6, one->bytesPerSecond / 1e6);
    }
}

// Heap held by one context of each mode after page setup and at the last line of a page: no
// line allocates, so both are the same.
void PrintContextMemory() {
#if defined(__GLIBC__)
    const SyntheticPage page = bandjet::bench::MakeSyntheticPage(PageKind::kText, pageWidth, 64, 4, 1);
    for (const int32_t mode : {kModeOneBit, kModeFourBit, kModeLevels}) {
        const PrintSettings settings = bandjet::SettingsOfIndex(mode, static_cast<int16_t>(pageWidth), 0);
        const auto heap = [] { const auto info = mallinfo2(); return info.uordblks + info.hblkhd; };
        const size_t before = heap();
        OutputHandle handle = nullptr;
        OutputOpen(&handle);
        OutputInitTwo(&handle, &settings, OutputInterfaceVersion);
        OutputInitPart(&handle, &settings);
        const size_t setUp = heap() - before;
        bool refused = false;
        size_t atLastLine = 0;
        DrivePage(&handle, settings, page, &refused, [&] { atLastLine = heap() - before; });
        OutputClose(&handle);
        std::printf("heap of one context, mode %d, %d pixels: %zu bytes after page setup, %zu at the last line\n",
                    mode, pageWidth, setUp, atLastLine);
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            pageWidth = 496;
            pageHeight = 702;
        } else {
            args.push_back(argv[i]);
        }
    }
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    RegisterAll();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(reporter);
    PrintContextMemory();
    return 0;
}
