// Speed of a whole page through the module, beside memcpy and a common PackBits coder run over the
// same bytes in the same process. Prints each median and the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bandjet/output.h"
#include "modes/mode_key.h"
#include "reference_packbits.h"
#include "synthetic_page.h"

namespace {

using bandjet::bench::SyntheticPage;

// An A4 page at 600 pixels per inch, four 1-bit planes (print mode 0) or four 4-bit level
// planes (print mode 1947, split into eight).
const SyntheticPage& PageOf(int bitsPerPixel) {
    static const SyntheticPage oneBit = bandjet::bench::MakeSyntheticPage(4960, 7016, 4, 1);
    static const SyntheticPage fourBit = bandjet::bench::MakeSyntheticPage(4960, 7016, 4, 4);
    return bitsPerPixel == 1 ? oneBit : fourBit;
}

size_t SumChunks(const OutputChunkList* chunks) {
    size_t bytes = 0;
    for (int i = 0; i < chunks->count; ++i) bytes += chunks->entries[i].length;
    return bytes;
}

void RunPage(benchmark::State& state, int32_t modeIndex, int bitsPerPixel) {
    const SyntheticPage& page = PageOf(bitsPerPixel);
    const PrintSettings settings = bandjet::SettingsOfIndex(modeIndex, static_cast<int16_t>(page.width), 0);
    OutputHandle handle = nullptr;
    OutputOpen(&handle);
    OutputInitTwo(&handle, &settings, OutputInterfaceVersion);
    size_t sent = 0;
    for (auto _ : state) {
        OutputInitPart(&handle, &settings);
        const OutputChunkList* chunks = nullptr;
        RasterLine line{};
        for (int y = 0; y < page.height; ++y) {
            line.lineNumber = y;
            for (int p = 0; p < page.planes; ++p) line.planes[p] = {page.line(p, y), int16_t(page.width), 0, 0, 0};
            if (OutputProduceThree(&handle, &line, &chunks) != OutputOk) state.SkipWithError("line refused");
            sent += SumChunks(chunks);
            OutputCompleteThree(&handle);
        }
        OutputFlushThree(&handle, &chunks);
        sent += SumChunks(chunks);
        OutputCompleteThree(&handle);
    }
    OutputClose(&handle);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.data.size()));
    state.counters["stream_bytes_per_page"] = static_cast<double>(sent) / static_cast<double>(state.iterations());
}

void BM_ModulePage1Bit(benchmark::State& state) { RunPage(state, 0, 1); }
void BM_ModulePageLevels(benchmark::State& state) { RunPage(state, 1947, 4); }

void BM_Memcpy(benchmark::State& state) {
    const SyntheticPage& page = PageOf(1);
    std::vector<uint8_t> copy(page.data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data.data(), page.data.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.data.size()));
}

void ReferencePackBitsOf(benchmark::State& state, int bitsPerPixel) {
    const SyntheticPage& page = PageOf(bitsPerPixel);
    std::vector<uint8_t> coded(static_cast<size_t>(page.bytesPerLine) * 2);
    for (auto _ : state) {
        size_t total = 0;
        for (int p = 0; p < page.planes; ++p)
            for (int y = 0; y < page.height; ++y)
                total += bandjet::bench::ReferencePackBits(page.line(p, y), size_t(page.bytesPerLine), coded.data());
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.data.size()));
}

void BM_ReferencePackBits(benchmark::State& state) { ReferencePackBitsOf(state, 1); }
void BM_ReferencePackBitsLevels(benchmark::State& state) { ReferencePackBitsOf(state, 4); }

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencePackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencePackBitsLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulePage1Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulePageLevels)->Unit(benchmark::kMillisecond);

// Keeps the median time of each benchmark for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& m = reporter.medians;
    auto ratio = [&m](const char* a, const char* b) {
        if (m.count(a) == 0 || m.count(b) == 0) return;
        std::printf("%-22s / %-22s = %6.2f  (time ratio, lower is faster)\n", a, b, m.at(a) / m.at(b));
    };
    std::printf("\nMedian of 5 runs, same process:\n");
    ratio("BM_ModulePage1Bit", "BM_Memcpy");
    ratio("BM_ModulePage1Bit", "BM_ReferencePackBits");
    ratio("BM_ModulePageLevels", "BM_ReferencePackBitsLevels");
    return 0;
}
