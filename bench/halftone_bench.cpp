// Speed of halftoning and packing one plane's rows at A4 width, the print library's kernels
// beside the plain pixel-at-a-time halftoner and packer they replace, in one process. Prints one
// table of the medians: Mpixel/s of each and the kernels' speed as a multiple of the plain
// code's, for a photo-like page, a text-like page (mostly white) and a white one, by both
// methods, at 4 bits (6 levels, as mode 2's C) and 1 bit (2 levels), on the kernel the CPU picks,
// and the photo page on each other kernel it can run.
//
//   bandjet_halftone_bench [--small] [Google Benchmark options]
//
// --small runs rows a tenth as wide, to prove the program works.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "print/halftone.h"
#include "print/raster_packing.h"
#include "reference_halftone.h"

namespace {

using bandjet::print::Dither;

int rowWidth = 4960;           // A4 at 600 pixels per inch
constexpr int32_t kRows = 64;  // rows a pass, both scan directions

enum class Page { kPhoto, kText, kWhite };

struct Depth {
    int bits;
    int levelCount;
};

const char* PageName(Page page) {
    switch (page) {
        case Page::kPhoto: return "photo";
        case Page::kText: return "text";
        case Page::kWhite: return "white";
    }
    return "?";
}

// kRows rows of one plane's ink: smooth tones with noise; black strokes on white, two rows in
// three without ink; or nothing.
std::vector<std::vector<uint16_t>> RowsOf(Page page, int32_t width) {
    std::mt19937 random(20261220);
    std::vector<std::vector<uint16_t>> rows(kRows, std::vector<uint16_t>(static_cast<size_t>(width), 0));
    for (int32_t y = 0; y < kRows; ++y) {
        auto& row = rows[static_cast<size_t>(y)];
        for (int32_t x = 0; x < width; ++x) {
            if (page == Page::kPhoto) {
                const double tone = 0.5 + 0.45 * std::sin(x * 0.0013 + y * 0.05) * std::cos(x * 0.0007);
                const double noisy = tone * 65535.0 + static_cast<double>(random() % 2049) - 1024.0;
                row[static_cast<size_t>(x)] = static_cast<uint16_t>(std::fmin(std::fmax(noisy, 1.0), 65534.0));
            } else if (page == Page::kText && y % 3 == 0 && x > width / 10 && x < width * 9 / 10 &&
                       (x / 7 + y) % 5 == 0) {
                row[static_cast<size_t>(x)] = (random() & 7) != 0 ? 65535 : static_cast<uint16_t>(random() & 0xFFFF);
            }
        }
    }
    return rows;
}

using bandjet::print::HalftoneKernel;

struct Case {
    Page page;
    Dither method;
    Depth depth;
    HalftoneKernel kernel = bandjet::print::BestHalftoneKernel();
    int planes = 1;  // more: a set of planes halftoned together, as a page's CMYK is
};

std::string CaseName(const Case& c) {
    return std::string(PageName(c.page)) + (c.method == Dither::Diffusion ? " diffusion " : " ordered ") +
           std::to_string(c.depth.bits) + "b/" + std::to_string(c.depth.levelCount) + " " + HalftoneKernelName(c.kernel) +
           (c.planes > 1 ? ", " + std::to_string(c.planes) + " planes" : "");
}

// The row plane p halftones as row y: each plane of a set its own rows of the page.
size_t RowOf(int p, int32_t y) { return static_cast<size_t>((y + 16 * p) % kRows); }

void RunReference(benchmark::State& state, Case c) {
    const auto rows = RowsOf(c.page, rowWidth);
    std::vector<bandjet::print::reference::Halftoner> halftoners;
    for (int p = 0; p < c.planes; ++p) {
        halftoners.push_back(bandjet::print::reference::MakeHalftoner(c.method, c.depth.levelCount, rowWidth));
    }
    std::vector<uint8_t> levels(static_cast<size_t>(rowWidth));
    std::vector<uint8_t> packed(static_cast<size_t>(bandjet::print::PackedBytes(rowWidth, c.depth.bits)));
    for (auto _ : state) {
        for (int32_t y = 0; y < kRows; ++y) {
            for (int p = 0; p < c.planes; ++p) {
                bandjet::print::reference::HalftoneRow(halftoners[static_cast<size_t>(p)], rows[RowOf(p, y)].data(),
                                                       rowWidth, y, levels.data());
                int32_t left = 0, right = 0;
                if (bandjet::print::reference::FindInkWindow(levels.data(), rowWidth, &left, &right)) {
                    bandjet::print::reference::PackLevels(levels.data(), rowWidth, c.depth.bits, packed.data());
                }
                benchmark::DoNotOptimize(packed.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * rowWidth * c.planes);
}

void RunFast(benchmark::State& state, Case c) {
    const auto rows = RowsOf(c.page, rowWidth);
    bandjet::print::Halftoner halftoners[bandjet::print::kPlaneSetSize];
    bandjet::print::Halftoner* set[bandjet::print::kPlaneSetSize];
    std::vector<uint8_t> packed[bandjet::print::kPlaneSetSize];
    uint8_t* packedRows[bandjet::print::kPlaneSetSize];
    for (int p = 0; p < c.planes; ++p) {
        halftoners[p] = bandjet::print::MakeHalftoner(c.method, c.depth.levelCount, rowWidth);
        halftoners[p].kernel = c.kernel;
        set[p] = &halftoners[p];
        packed[p].resize(static_cast<size_t>(bandjet::print::PackedBytes(rowWidth, c.depth.bits)));
        packedRows[p] = packed[p].data();
    }
    for (auto _ : state) {
        for (int32_t y = 0; y < kRows; ++y) {
            const uint16_t* ink[bandjet::print::kPlaneSetSize];
            for (int p = 0; p < c.planes; ++p) ink[p] = rows[RowOf(p, y)].data();
            bandjet::print::InkWindow windows[bandjet::print::kPlaneSetSize];
            bandjet::print::HalftonePackedRows(set, ink, c.planes, rowWidth, y, c.depth.bits, packedRows, windows);
            benchmark::DoNotOptimize(packedRows[0]);
            benchmark::DoNotOptimize(windows);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * rowWidth * c.planes);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (Page page : {Page::kPhoto, Page::kText, Page::kWhite}) {
        for (Dither method : {Dither::Diffusion, Dither::Ordered}) {
            for (Depth depth : {Depth{4, 6}, Depth{1, 2}}) cases.push_back({page, method, depth});
        }
    }
    // Four planes diffused together, as a CMYK page's are.
    for (Page page : {Page::kPhoto, Page::kText}) {
        for (Depth depth : {Depth{4, 6}, Depth{1, 2}}) {
            Case c{page, Dither::Diffusion, depth};
            c.planes = bandjet::print::kPlaneSetSize;
            cases.push_back(c);
        }
    }
    // The photo page once more on every other kernel this CPU runs, to show what each one gains.
    for (HalftoneKernel kernel : {HalftoneKernel::Sse2, HalftoneKernel::Portable}) {
        if (kernel == bandjet::print::BestHalftoneKernel() || !bandjet::print::KernelAvailable(kernel)) continue;
        for (Dither method : {Dither::Diffusion, Dither::Ordered}) cases.push_back({Page::kPhoto, method, {4, 6}, kernel});
        cases.push_back({Page::kPhoto, Dither::Diffusion, {4, 6}, kernel, bandjet::print::kPlaneSetSize});
    }
    return cases;
}

// Keeps the median pixels per second of every benchmark (or its one run without repetitions).
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> pixelsPerSecond;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.aggregate_name != "median" && !(run.repetitions <= 1 && run.aggregate_name.empty())) continue;
            if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
                pixelsPerSecond[run.run_name.function_name] = it->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintTable(const MedianReporter& reporter) {
    std::printf("\nRows of %d pixels, one plane or a set of four, %d rows a pass; medians, per plane.\n", rowWidth, kRows);
    std::printf("%-44s %14s %14s %10s\n", "case", "plain Mpix/s", "kernel Mpix/s", "ratio");
    for (const Case& c : Cases()) {
        const auto plain = reporter.pixelsPerSecond.find("plain: " + CaseName(c));
        const auto kernel = reporter.pixelsPerSecond.find("kernel: " + CaseName(c));
        if (plain == reporter.pixelsPerSecond.end() || kernel == reporter.pixelsPerSecond.end()) continue;
        std::printf("%-44s %14.1f %14.1f %10.2f\n", CaseName(c).c_str(), plain->second / 1e6, kernel->second / 1e6,
                    kernel->second / plain->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            rowWidth = 496;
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
    for (const Case& c : Cases()) {
        benchmark::RegisterBenchmark(("plain: " + CaseName(c)).c_str(), RunReference, c);
        benchmark::RegisterBenchmark(("kernel: " + CaseName(c)).c_str(), RunFast, c);
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(reporter);
    return 0;
}
