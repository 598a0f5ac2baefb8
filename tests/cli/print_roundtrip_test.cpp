// Pictures through the driver loop and the module, then back through the stream decoder: every
// decoded plane must equal, bit for bit, what the driver handed over (in colour mode 5, the two
// printer planes the module splits each level plane into).
#include <gtest/gtest.h>

#include <algorithm>

#include "bandjet/test_chart.h"
#include "decode/stream_decoder.h"
#include "job_helpers.h"

namespace bandjet::print::testing {
namespace {

// One mode of every plane layout: colour modes 1 (L1, L2, L3, L4), 2 (L5, L6, L7), 3 (L1, L2,
// L4), 4 (L8, L9) and 5 (L10).
const int32_t kModes[] = {0, 1, 217, 2, 20, 21, 22, 24, 25, 26, 97, 98, 1947};

// Output plane k's line y as the printer must receive it, from the handed-over planes; colour
// mode 5's codes come from the decoder's level tables, not from the module's own.
std::vector<uint8_t> ExpectedLine(const PrintMode& mode, const HandedPage& page, int k, int64_t y) {
    const int source = mode.colorMode == 5 ? decode::kLevelSplits[k].sourcePlane : k;
    const auto bytes = static_cast<size_t>(page.bytesPerLine[source]);
    std::vector<uint8_t> line(bytes, 0);
    if (y >= page.height) return line;
    const uint8_t* in = page.planes[source].data() + bytes * static_cast<size_t>(y);
    if (mode.colorMode != 5) return std::vector<uint8_t>(in, in + bytes);
    const decode::LevelSplit& split = decode::kLevelSplits[k];
    auto code = [&split](int level) { return level < split.levelCount ? split.levels[level] : 0; };
    for (size_t i = 0; i < bytes; ++i) {
        line[i] = static_cast<uint8_t>((code(in[i] >> 4) << 4) | code(in[i] & 0x0F));
    }
    return line;
}

// The decoded line, cut or padded with zeros to the expected length; extra bytes must be zero.
std::vector<uint8_t> DecodedLine(const decode::DecodedPlane& plane, int64_t y, size_t bytes) {
    std::vector<uint8_t> line(bytes, 0);
    if (y >= static_cast<int64_t>(plane.lines.size())) return line;
    const std::vector<uint8_t>& got = plane.lines[static_cast<size_t>(y)];
    std::copy_n(got.begin(), std::min(bytes, got.size()), line.begin());
    for (size_t i = bytes; i < got.size(); ++i) EXPECT_EQ(got[i], 0) << "ink beyond the line at byte " << i;
    return line;
}

int64_t LastInkedBand(const PrintMode& mode, const HandedPage& page) {
    int64_t last = -1;
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const auto bytes = static_cast<size_t>(page.bytesPerLine[p]);
        for (int64_t y = 0; y < page.height; ++y) {
            const uint8_t* line = page.planes[p].data() + bytes * static_cast<size_t>(y);
            if (std::any_of(line, line + bytes, [](uint8_t b) { return b != 0; })) {
                last = std::max(last, y / decode::kLinesPerBand);
            }
        }
    }
    return last;
}

// Compares one decoded page (or, in page mode, one page's stretch of the strip from firstLine).
void ExpectPageMatches(const PrintMode& mode, const HandedPage& handed, const decode::DecodedPage& decoded,
                       int64_t firstLine, int64_t lines) {
    const int planes = mode.colorMode == 5 ? 8 : mode.sourcePlanes;
    ASSERT_EQ(static_cast<int>(decoded.planes.size()), planes);
    for (int k = 0; k < planes; ++k) {
        for (int64_t y = 0; y < lines; ++y) {
            const std::vector<uint8_t> expected = ExpectedLine(mode, handed, k, y);
            ASSERT_EQ(DecodedLine(decoded.planes[static_cast<size_t>(k)], firstLine + y, expected.size()), expected)
                << "plane " << k << ", line " << y;
        }
    }
}

void ExpectStreamMatches(int32_t modeIndex, const JobRun& run, bool pageMode) {
    ASSERT_EQ(run.result.error, "");
    PrintMode mode;
    ASSERT_TRUE(DescribeMode(modeIndex, &mode));
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.planes[0].bitsPerPixel;
    options.pageMode = pageMode;
    const decode::DecodeResult decoded = decode::DecodeStream(run.stream.data(), run.stream.size(), options);
    ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    const std::vector<HandedPage>& pages = run.record.pages;
    if (!pageMode) {
        ASSERT_EQ(decoded.pages.size(), pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            const int64_t lines = std::max<int64_t>(pages[p].height, decoded.pages[p].height);
            ExpectPageMatches(mode, pages[p], decoded.pages[p], 0, lines);
        }
        return;
    }
    // A page-mode strip: each page follows the last band sent of the page before.
    ASSERT_EQ(decoded.pages.size(), 1u);
    int64_t first = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const int64_t bands = LastInkedBand(mode, pages[p]) + 1;
        ExpectPageMatches(mode, pages[p], decoded.pages[0], first, bands * decode::kLinesPerBand);
        first += bands * decode::kLinesPerBand;
    }
    EXPECT_EQ(std::max<int64_t>(decoded.pages[0].height, first), first);
}

class EveryLayout : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryLayout, ChartDecodesToTheHandedPlanes) {
    const JobRun run = RunJob(GetParam(), {MakeTestChart(400)});
    ExpectStreamMatches(GetParam(), run, false);
}

TEST_P(EveryLayout, SmallPicturesOfEveryKindDecodeToTheHandedPlanes) {
    // Odd widths leave partial last bytes; a one-pixel page; CMYK and sparse grey input.
    const std::vector<Image> pages = {ColourPicture(37, 23, 3), SparseGreyPage(61, 230), CmykPicture(19, 40),
                                      ColourPicture(1, 1, 0)};
    const JobRun run = RunJob(GetParam(), pages);
    ExpectStreamMatches(GetParam(), run, false);
}

TEST_P(EveryLayout, PageModeJobDecodesToTheHandedPlanes) {
    const std::vector<Image> pages = {SparseGreyPage(45, 230), ColourPicture(60, 37, 2), SparseGreyPage(30, 50)};
    const JobRun run = RunJob(GetParam(), pages, true);
    ExpectStreamMatches(GetParam(), run, true);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryLayout, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "mode" + std::to_string(info.param);
                         });

TEST(PrintRoundTrip, OrderedDitherDecodesToTheHandedPlanes) {
    const JobRun run = RunJob(2, {MakeTestChart(300), ColourPicture(50, 50, 0)}, false, Dither::Ordered);
    ExpectStreamMatches(2, run, false);
}

TEST(PrintRoundTrip, BlankLinesAreLeftOutAndBlankBandsSkipped) {
    const JobRun run = RunJob(20, {SparseGreyPage(61, 230)});
    ASSERT_EQ(run.result.error, "");
    EXPECT_LT(run.result.linesProduced, 12);  // only the eleven marked rows carry ink
    decode::DecodeOptions options;
    options.colorMode = 2;
    options.bitsPerPixel = 1;
    const decode::DecodeResult decoded = decode::DecodeStream(run.stream.data(), run.stream.size(), options);
    ASSERT_FALSE(decoded.error);
    EXPECT_GT(decoded.pages[0].stats.bandsSkipped, 0u);
}

TEST(PrintRoundTrip, ColourModeFourSendsGreysOnKAlone) {
    const JobRun run = RunJob(98, {SparseGreyPage(61, 230)});
    ASSERT_EQ(run.result.error, "");
    decode::DecodeOptions options;
    options.colorMode = 4;
    options.bitsPerPixel = 4;
    const decode::DecodeResult decoded = decode::DecodeStream(run.stream.data(), run.stream.size(), options);
    ASSERT_FALSE(decoded.error);
    const decode::PageStats& stats = decoded.pages[0].stats;
    EXPECT_GT(stats.planeSetBands[1], 0u);  // K alone
    EXPECT_EQ(stats.planeSetBands[2] + stats.planeSetBands[3] + stats.planeSetBands[4], 0u);
}

// --fit lays the chart out from its height at a width, without drawing it.
TEST(TestChart, HeightIsTheDrawnChartsAtEveryWidth) {
    for (const int32_t width : {1, kMinChartWidth - 1, kMinChartWidth, 500, kDefaultChartWidth, 4961}) {
        const Image chart = MakeTestChart(width);
        EXPECT_EQ(TestChartHeight(width), chart.height) << width;
    }
}

}  // namespace
}  // namespace bandjet::print::testing
