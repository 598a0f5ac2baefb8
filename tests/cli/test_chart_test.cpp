// The test chart read like a file: its rows drawn a band at a time are the chart drawn whole, and
// the file job over it writes the stream the job over the whole chart in memory writes, in every
// plane layout, in page mode, through an output profile and with the rows on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bandjet/input_job.h"
#include "bandjet/test_chart.h"
#include "colour_test_files.h"
#include "images/image_source.h"
#include "print/colour_profiles.h"
#include "whole_page_job.h"

namespace bandjet::print::testing {
namespace {

// Every band height cuts the sections somewhere else: single rows, a height that divides none of
// them, the band the file job draws, and the whole chart at once.
TEST(TestChart, RowsDrawnInBandsAreTheWholeChart) {
    for (const int32_t width : {kMinChartWidth, 333, 700}) {
        const Image whole = MakeTestChart(width);
        const TestChart chart = SizeTestChart(width);
        ASSERT_EQ(chart.width, whole.width);
        ASSERT_EQ(chart.height, whole.height);
        const size_t rowSamples = static_cast<size_t>(chart.width) * 3;
        for (const int32_t band : {1, 7, kChartBandRows, chart.height}) {
            std::vector<uint16_t> rows(rowSamples * static_cast<size_t>(band));
            for (int32_t first = 0; first < chart.height; first += band) {
                const int32_t count = std::min(band, chart.height - first);
                DrawTestChartRows(chart, first, count, rows.data());
                for (int32_t y = 0; y < count; ++y) {
                    const uint16_t* want = PixelAt(whole, 0, first + y);
                    ASSERT_TRUE(std::equal(want, want + rowSamples, rows.data() + rowSamples * static_cast<size_t>(y)))
                        << "width " << width << ", bands of " << band << ", row " << first + y;
                }
            }
        }
    }
}

// The chart as the command opens it: one page of its own size and kind, no profile, then no more.
TEST(TestChart, OpensAsOnePageOfItsOwnSize) {
    const TestChart chart = SizeTestChart(300);
    images::ImageSource source;
    ASSERT_EQ(images::OpenDrawnPage(source, TestChartPage(chart), "chart"), "");
    bool more = false;
    ASSERT_EQ(images::NextPage(source, &more), "");
    ASSERT_TRUE(more);
    EXPECT_EQ(source.page.width, chart.width);
    EXPECT_EQ(source.page.height, chart.height);
    EXPECT_EQ(source.page.kind, PixelKind::Rgb);
    EXPECT_EQ(source.page.xPpi, 0);
    EXPECT_TRUE(source.iccProfile.empty());
    std::vector<uint16_t> row(static_cast<size_t>(chart.width) * 3);
    ASSERT_EQ(images::ReadRow(source, row.data()), "");
    // The rows left on the page are passed over, and no second page follows.
    ASSERT_EQ(images::NextPage(source, &more), "");
    EXPECT_FALSE(more);
    EXPECT_EQ(source.pages, 1);
    EXPECT_NE(images::ReadRow(source, row.data()), "");
}

struct ChartJob {
    int32_t mode;
    bool pageMode;
    bool outputProfile;
    int threads;
};

class ChartThroughTheFileJob : public ::testing::TestWithParam<ChartJob> {};

TEST_P(ChartThroughTheFileJob, WritesTheWholeChartsStream) {
    const ChartJob& param = GetParam();
    JobOptions options;
    ASSERT_TRUE(DescribeMode(param.mode, &options.mode));
    options.pageMode = param.pageMode;
    options.threads = param.threads;
    ColourProfiles colour;
    const std::string profileError = param.outputProfile
                                         ? StartColourProfilesFromBytes(colour, TestPrinterProfile(), "test printer",
                                                                        RenderingIntent::Perceptual)
                                         : StartColourProfiles(colour, "", RenderingIntent::Perceptual);
    ASSERT_EQ(profileError, "");
    options.colour = &colour;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    ASSERT_NE(sink, nullptr);

    std::vector<uint8_t> whole;
    options.streamCopy = &whole;
    const JobResult reference = RunPrintJob(options, {MakeTestChart(500)}, sink, nullptr);
    ASSERT_EQ(reference.error, "");

    const TestChart chart = SizeTestChart(500);
    PageSizing sizing;
    sizing.open = [&chart](images::ImageSource& source, const std::string& name) {
        return images::OpenDrawnPage(source, TestChartPage(chart), name);
    };
    std::vector<uint8_t> streamed;
    options.streamCopy = &streamed;
    int32_t jobWidth = 0;
    ASSERT_EQ(CheckInputs(options, {"chart"}, sizing, &jobWidth), "");
    EXPECT_EQ(jobWidth, chart.width);
    InputJob run;
    ASSERT_EQ(RunInputJob(options, {"chart"}, sizing, jobWidth, sink, &run), "");
    std::fclose(sink);

    EXPECT_EQ(streamed, whole);
    EXPECT_EQ(run.result.lines, reference.lines);
    EXPECT_EQ(run.result.linesProduced, reference.linesProduced);
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_EQ(run.pages[0].input, "chart");
    EXPECT_EQ(run.pages[0].width, chart.width);
    EXPECT_EQ(run.pages[0].height, chart.height);
    EXPECT_EQ(run.pages[0].sizing, "");
    ASSERT_EQ(run.colourNotes.size(), 1u);
    EXPECT_EQ(run.colourNotes[0], param.outputProfile ? "chart page 1: sRGB to the output profile" : "chart page 1: sRGB");
}

// 1-, 2- and 4-bit layouts of colour modes 1 to 5.
INSTANTIATE_TEST_SUITE_P(Jobs, ChartThroughTheFileJob,
                         ::testing::Values(ChartJob{0, false, false, 1}, ChartJob{1, false, false, 1},
                                           ChartJob{2, false, false, 3}, ChartJob{20, true, false, 1},
                                           ChartJob{26, false, true, 1}, ChartJob{98, true, true, 3},
                                           ChartJob{1947, false, false, 1}, ChartJob{2, true, true, 1}),
                         [](const ::testing::TestParamInfo<ChartJob>& info) {
                             const ChartJob& job = info.param;
                             return "mode" + std::to_string(job.mode) + (job.pageMode ? "_pageMode" : "") +
                                    (job.outputProfile ? "_outputProfile" : "") + "_threads" +
                                    std::to_string(job.threads);
                         });

}  // namespace
}  // namespace bandjet::print::testing
