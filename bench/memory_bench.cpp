// Peak memory and time of bandjet print's job over 1 and 5 A4 pages at 600 pixels per inch (4960 x
// 7016, RGB PNG): pages read and printed a row at a time, beside the reference of the same pages
// read whole into memory first and printed from there, in the same run. Each job runs in a child
// process of its own so that its peak resident set is its own. The streams are compared too.
// Then the cost of --preview: the same job with the preview drawn after it, on an A4 sheet,
// against the job alone, as the ratio of their times.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bandjet/input_job.h"
#include "bandjet/preview.h"
#include "images/image_file.h"
#include "whole_page_job.h"

namespace {

namespace fs = std::filesystem;
using bandjet::print::Image;

// An A4 page with ramps across, down and a grey band, written once as a PNG.
const std::string& A4Png() {
    static const std::string path = [] {
        const std::string file = (fs::temp_directory_path() / ("bandjet_bench_a4_" + std::to_string(getpid()) + ".png")).string();
        std::FILE* out = std::fopen(file.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, out);
        png_set_compression_level(png, 1);
        const int width = 4960, height = 7016;
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<size_t>(width) * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<png_byte>(x * 255 / width);
                row[3 * x + 1] = static_cast<png_byte>(y * 255 / height);
                row[3 * x + 2] = (y / 200) % 5 == 0 ? 0x80 : static_cast<png_byte>((x ^ y) & 0xFF);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return file;
    }();
    return path;
}

struct ChildRun {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Runs job in a child process writing its stream to streamPath; the child's peak RSS from wait4.
template <typename Job>
ChildRun InChild(Job job, const std::string& streamPath) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::FILE* out = std::fopen(streamPath.c_str(), "wb");
        const bool ok = out != nullptr && job(out);
        if (out != nullptr) std::fclose(out);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::FILE* x = std::fopen(a.c_str(), "rb");
    std::FILE* y = std::fopen(b.c_str(), "rb");
    bool same = x != nullptr && y != nullptr;
    for (int cx = 0, cy = 0; same && cx != EOF;) {
        cx = std::fgetc(x);
        cy = std::fgetc(y);
        same = cx == cy;
    }
    if (x) std::fclose(x);
    if (y) std::fclose(y);
    return same;
}

void PeakMemory(benchmark::State& state) {
    const auto pages = static_cast<size_t>(state.range(0));
    const std::vector<std::string> inputs(pages, A4Png());
    bandjet::print::JobOptions options;
    bandjet::print::DescribeMode(bandjet::print::kDefaultModeIndex, &options.mode);
    const std::string base = (fs::temp_directory_path() / ("bandjet_bench_" + std::to_string(getpid()))).string();
    ChildRun whole, streamed;
    for (auto _ : state) {
        // The reference: every page decoded whole before the job starts.
        whole = InChild(
            [&](std::FILE* out) {
                std::vector<Image> images;
                for (const std::string& input : inputs) {
                    if (!bandjet::images::ReadImageFile(input, &images.emplace_back()).empty()) return false;
                }
                return bandjet::print::testing::RunPrintJob(options, images, out, nullptr).error.empty();
            },
            base + "-whole.prn");
        streamed = InChild(
            [&](std::FILE* out) {
                int32_t width = 0;
                const std::string error = bandjet::print::CheckInputs(options, inputs, bandjet::print::PageSizing{}, &width);
                bandjet::print::InputJob run;
                return error.empty() && bandjet::print::RunInputJob(options, inputs, bandjet::print::PageSizing{}, width, out, &run).empty();
            },
            base + "-streamed.prn");
        state.SetIterationTime(streamed.seconds);
    }
    if (!whole.ok || !streamed.ok || !SameFile(base + "-whole.prn", base + "-streamed.prn")) {
        state.SkipWithError("a job failed or the streams differ");
    }
    fs::remove(base + "-whole.prn");
    fs::remove(base + "-streamed.prn");
    state.counters["streamed_MiB"] = streamed.peakMiB;
    state.counters["whole_MiB"] = whole.peakMiB;
    state.counters["memory_ratio"] = whole.peakMiB / streamed.peakMiB;
    state.counters["streamed_s"] = streamed.seconds;
    state.counters["whole_s"] = whole.seconds;
    state.counters["time_ratio"] = whole.seconds / streamed.seconds;
}

BENCHMARK(PeakMemory)->Arg(1)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The job, and with `preview` the preview of its stream on an A4 sheet at 600 dpi.
bool PrintAndPreview(const bandjet::print::JobOptions& options, const std::vector<std::string>& inputs, std::FILE* out,
                     const std::string& streamPath, bool preview) {
    int32_t width = 0;
    const std::string error = bandjet::print::CheckInputs(options, inputs, bandjet::print::PageSizing{}, &width);
    bandjet::print::InputJob run;
    if (!error.empty() || !bandjet::print::RunInputJob(options, inputs, bandjet::print::PageSizing{}, width, out, &run).empty()) {
        return false;
    }
    if (!preview) return true;
    std::fflush(out);
    std::FILE* stream = std::fopen(streamPath.c_str(), "rb");
    std::FILE* png = std::fopen((streamPath + ".png").c_str(), "wb");
    bandjet::print::PreviewRequest request;
    request.mode = options.mode;
    request.pages = run.pages;
    bandjet::print::ParsePaper("a4", &request.paper);
    const bool drawn = stream != nullptr && png != nullptr &&
                       bandjet::print::WritePreview(stream, request, png, "the preview").empty();
    if (stream != nullptr) std::fclose(stream);
    if (png != nullptr) std::fclose(png);
    std::remove((streamPath + ".png").c_str());
    return drawn;
}

void PreviewCost(benchmark::State& state) {
    const std::vector<std::string> inputs(1, A4Png());
    bandjet::print::JobOptions options;
    bandjet::print::DescribeMode(bandjet::print::kDefaultModeIndex, &options.mode);
    const std::string path = (fs::temp_directory_path() / ("bandjet_bench_preview_" + std::to_string(getpid()) + ".prn")).string();
    ChildRun alone, previewed;
    std::vector<double> ratios;
    bool ok = true;
    for (auto _ : state) {
        // In pairs, so that the ratio holds when the machine's speed drifts; the median is kept.
        alone = InChild([&](std::FILE* out) { return PrintAndPreview(options, inputs, out, path, false); }, path);
        previewed = InChild([&](std::FILE* out) { return PrintAndPreview(options, inputs, out, path, true); }, path);
        ok = ok && alone.ok && previewed.ok;
        ratios.push_back(previewed.seconds / alone.seconds);
        state.SetIterationTime(previewed.seconds);
    }
    if (!ok) state.SkipWithError("a job or its preview failed");
    fs::remove(path);
    std::sort(ratios.begin(), ratios.end());
    state.counters["print_s"] = alone.seconds;
    state.counters["with_preview_s"] = previewed.seconds;
    state.counters["time_ratio"] = ratios[ratios.size() / 2];
    state.counters["print_MiB"] = alone.peakMiB;
    state.counters["with_preview_MiB"] = previewed.peakMiB;
}

BENCHMARK(PreviewCost)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove(A4Png());
    return 0;
}
