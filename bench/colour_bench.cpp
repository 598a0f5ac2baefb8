// The cost of colour management on an A4 page at 600 pixels per inch (4960 x 7016, RGB PNG):
// bandjet print's job without any profile (the reference), with a CMYK output profile, with an
// embedded Display P3 profile, with both, and the output profile's CMYK of the page printed as
// given, all in the same run. Each is run several times and the median time of a page reported
// with its ratio to the reference, and the time of the colour conversion itself with its ratio to
// the reference page. Arguments: the passes (5) and the job's threads (1).
#include <lcms2.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bandjet/input_job.h"
#include "colour_test_files.h"
#include "print/colour_profiles.h"

namespace {

namespace fs = std::filesystem;
using namespace bandjet::print;

constexpr int kWidth = 4960, kHeight = 7016;

// Ramps across and down, a fine pattern and a grey band: a page of many colours, so that no
// transform can lean on the last colour it saw.
testing::Picture8 A4() {
    testing::Picture8 page;
    page.width = kWidth;
    page.height = kHeight;
    page.samples.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    uint8_t* at = page.samples.data();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            *at++ = static_cast<uint8_t>(x * 255 / kWidth);
            *at++ = static_cast<uint8_t>(y * 255 / kHeight);
            *at++ = (y / 200) % 5 == 0 ? 0x80 : static_cast<uint8_t>((x ^ y) & 0xFF);
        }
    }
    return page;
}

// The same page converted to the printer's CMYK beforehand by Little CMS, as a CMYK TIFF without a
// profile: printed as given, it carries the four inks the output profile's page does without any
// conversion in the job, which tells the conversion's cost from the cost of the inks.
void WriteCmykA4(const std::string& path, const std::vector<uint8_t>& printer) {
    const testing::Picture8 rgb = A4();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE output = cmsOpenProfileFromMem(printer.data(), static_cast<cmsUInt32Number>(printer.size()));
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, output, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    testing::Picture8 cmyk;
    cmyk.width = rgb.width;
    cmyk.height = rgb.height;
    cmyk.kind = PixelKind::Cmyk;
    cmyk.samples.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    cmsDoTransform(transform, rgb.samples.data(), cmyk.samples.data(), static_cast<cmsUInt32Number>(kWidth) * kHeight);
    cmsDeleteTransform(transform);
    cmsCloseProfile(output);
    cmsCloseProfile(srgb);
    testing::WriteTiff(path, cmyk, {});
}

struct Run {
    double total = 0;     // the job: reading, separating, halftoning, the module, writing
    double separate = 0;  // of which the colour conversion, separation and halftoning
    double convert = 0;   // of which the colour conversion
    size_t bytes = 0;
};

Run PrintOnce(const std::string& input, const std::string& outputProfile, int threads) {
    ColourProfiles profiles;
    JobOptions options;
    DescribeMode(kDefaultModeIndex, &options.mode);
    options.colour = &profiles;
    options.threads = threads;
    Run run;
    const auto start = std::chrono::steady_clock::now();
    std::string error = StartColourProfiles(profiles, outputProfile, RenderingIntent::Perceptual);
    int32_t width = 0;
    if (error.empty()) error = CheckInputs(options, {input}, PageSizing{}, &width);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    InputJob job;
    if (error.empty()) error = RunInputJob(options, {input}, PageSizing{}, width, sink, &job);
    std::fclose(sink);
    run.total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.separate = job.result.separateSeconds;
    run.convert = profiles.convertSeconds;
    run.bytes = static_cast<size_t>(job.result.bytes);
    if (!error.empty()) std::fprintf(stderr, "colour_bench: %s\n", error.c_str());
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int passes = 5;
    if (argc > 1) passes = std::max(1, std::atoi(argv[1]));
    const int threads = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 64) : 1;  // the job's threads
    const fs::path dir = fs::temp_directory_path() / ("bandjet_colour_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string plain = (dir / "a4.png").string(), p3 = (dir / "a4-p3.png").string();
    const std::string printer = (dir / "printer.icc").string(), cmyk = (dir / "a4-cmyk.tif").string();
    testing::WritePng(plain, A4(), {});
    testing::WritePng(p3, A4(), testing::DisplayP3Profile());
    testing::WriteBytes(printer, testing::TestPrinterProfile());
    WriteCmykA4(cmyk, testing::TestPrinterProfile());

    struct Case {
        const char* name;
        const std::string* input;
        std::string profile;
        std::vector<double> total, separate, convert;
    };
    std::vector<Case> cases = {
        {"no profile (reference)", &plain, "", {}, {}, {}},
        {"output profile", &plain, printer, {}, {}, {}},
        {"embedded Display P3", &p3, "", {}, {}, {}},
        {"embedded P3 + output profile", &p3, printer, {}, {}, {}},
        {"its CMYK as given (TIFF)", &cmyk, "", {}, {}, {}},
    };
    // Passes interleave the cases, so that a busy moment of the machine falls on all of them.
    for (int pass = 0; pass < passes; ++pass) {
        for (Case& c : cases) {
            const Run run = PrintOnce(*c.input, c.profile, threads);
            c.total.push_back(run.total);
            c.separate.push_back(run.separate);
            c.convert.push_back(run.convert);
        }
    }
    const double reference = Median(cases[0].total);
    std::printf("A4 page at 600 dpi (%d x %d RGB), median of %d passes, %d thread%s\n", kWidth, kHeight, passes, threads,
                threads == 1 ? "" : "s");
    // The conversion's own share, beside the whole page: with an output profile the page also
    // carries all four inks where the built-in separation leaves one of C, M, Y out, which the
    // halftoning and packing pay for after the conversion. The last case prints those inks without
    // a conversion: its "separate" time is the output profile's less the conversion's own.
    std::printf("%-30s %8s %11s %10s %8s %11s\n", "case", "s/page", "separate s", "convert s", "ratio",
                "convert/ref");
    for (const Case& c : cases) {
        std::printf("%-30s %8.3f %11.3f %10.3f %8.3f %11.3f\n", c.name, Median(c.total), Median(c.separate),
                    Median(c.convert), Median(c.total) / reference, Median(c.convert) / reference);
    }
    fs::remove_all(dir);
    return 0;
}
