// The row-at-a-time job: level rows reach the module untouched, rows outside their page and
// levels a plane cannot print are refused, and a job ended or cancelled in the middle of a page
// still leaves a valid stream of whole pages.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "decode/stream_decoder.h"
#include "print/line_job.h"
#include "print/raster_packing.h"

namespace bandjet::print {
namespace {

struct LineRun {
    LineJob job;
    JobRecord record;
    std::vector<uint8_t> stream;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    ~LineRun() { std::fclose(sink); }
};

PrintMode Mode(int32_t index) {
    PrintMode mode;
    EXPECT_TRUE(DescribeMode(index, &mode));
    return mode;
}

std::string Start(LineRun& run, int32_t modeIndex, int32_t width) {
    JobOptions options;
    options.mode = Mode(modeIndex);
    options.streamCopy = &run.stream;
    return StartLineJob(run.job, options, width, run.sink, &run.record);
}

// Levels of every plane for row y: every inked level of the plane on alternate pixels, a blank row
// after every four.
std::vector<uint8_t> PatternRow(const PrintMode& mode, int p, int32_t width, int32_t y) {
    std::vector<uint8_t> row(static_cast<size_t>(width), 0);
    if (y % 5 == 4) return row;
    for (int32_t x = (y + p) % 3; x < width; x += 2) {
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(1 + (x + y + p) % (mode.planes[p].levelCount - 1));
    }
    return row;
}

decode::DecodeResult Decode(const LineRun& run, const PrintMode& mode) {
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.planes[0].bitsPerPixel;
    return decode::DecodeStream(run.stream.data(), run.stream.size(), options);
}

class LevelRows : public ::testing::TestWithParam<int32_t> {};

TEST_P(LevelRows, ReachTheModuleUntouchedAndDecodeBack) {
    const PrintMode mode = Mode(GetParam());
    const int32_t width = 45, height = 37;
    LineRun run;
    ASSERT_EQ(Start(run, GetParam(), width), "");
    ASSERT_EQ(StartLinePage(run.job, width, height), "");
    std::vector<std::vector<uint8_t>> sent[kMaxSourcePlanes];
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* rows[kMaxSourcePlanes] = {};
        for (int p = 0; p < mode.sourcePlanes; ++p) {
            sent[p].push_back(PatternRow(mode, p, width, y));
            rows[p] = sent[p].back().data();
        }
        ASSERT_EQ(SendLevelRow(run.job, rows), "") << "row " << y;
    }
    ASSERT_EQ(EndLinePage(run.job), "");
    ASSERT_EQ(EndLineJob(run.job), "");
    EXPECT_EQ(run.job.result.pages, 1);
    EXPECT_EQ(run.job.result.linesProduced, height - height / 5);

    ASSERT_EQ(run.record.pages.size(), 1u);
    const HandedPage& handed = run.record.pages[0];
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const int bits = mode.planes[p].bitsPerPixel;
        std::vector<uint8_t> packed(static_cast<size_t>(PackedBytes(width, bits)));
        for (int32_t y = 0; y < height; ++y) {
            PackLevels(sent[p][static_cast<size_t>(y)].data(), width, bits, packed.data());
            const uint8_t* got = handed.planes[p].data() + packed.size() * static_cast<size_t>(y);
            ASSERT_EQ(std::vector<uint8_t>(got, got + packed.size()), packed) << "plane " << p << ", row " << y;
        }
    }
    const decode::DecodeResult decoded = Decode(run, mode);
    ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    ASSERT_EQ(decoded.pages.size(), 1u);
    if (mode.colorMode == 5) return;  // the module splits each level plane in two; the round-trip tests check that
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const decode::DecodedPlane& plane = decoded.pages[0].planes[static_cast<size_t>(p)];
        const auto bytes = static_cast<size_t>(handed.bytesPerLine[p]);
        for (int32_t y = 0; y < height; ++y) {
            std::vector<uint8_t> line = plane.lines[static_cast<size_t>(y)];
            line.resize(bytes, 0);
            const uint8_t* want = handed.planes[p].data() + bytes * static_cast<size_t>(y);
            ASSERT_EQ(line, std::vector<uint8_t>(want, want + bytes)) << "plane " << p << ", row " << y;
        }
    }
}

// 1-, 2- and 4-bit layouts of colour modes 1 to 5.
INSTANTIATE_TEST_SUITE_P(Modes, LevelRows, ::testing::Values(0, 1, 2, 20, 24, 98, 1947));

TEST(LineJob, RefusesALevelAboveThePlanesTopAndRowsOutsideThePage) {
    ASSERT_EQ(Mode(1).planes[2].levelCount, 2);  // Y has two levels at two bits
    const int32_t width = 8;
    std::vector<uint8_t> blank(width, 0), high(width, 0);
    high[3] = 2;
    const uint8_t* rows[kMaxSourcePlanes] = {blank.data(), blank.data(), high.data(), blank.data()};
    {
        LineRun run;
        ASSERT_EQ(Start(run, 1, width), "");
        ASSERT_EQ(StartLinePage(run.job, width, 4), "");
        const std::string error = SendLevelRow(run.job, rows);
        EXPECT_NE(error.find("level 2 of plane Y"), std::string::npos) << error;
        EXPECT_EQ(EndLineJob(run.job), error);  // the first failure stays the job's answer
    }
    {
        LineRun run;
        ASSERT_EQ(Start(run, 1, width), "");
        const uint8_t* none[kMaxSourcePlanes] = {blank.data(), blank.data(), blank.data(), blank.data()};
        EXPECT_NE(SendLevelRow(run.job, none), "");  // before any page
        LineRun second;
        ASSERT_EQ(Start(second, 1, width), "");
        ASSERT_EQ(StartLinePage(second.job, width, 1), "");
        ASSERT_EQ(SendLevelRow(second.job, none), "");
        EXPECT_NE(SendLevelRow(second.job, none), "");  // past the page's one line
        EndLineJob(run.job);
        EndLineJob(second.job);
    }
    LineRun wide;
    ASSERT_EQ(Start(wide, 0, 100), "");
    EXPECT_NE(StartLinePage(wide.job, 100, 0), "");  // an empty page
    EndLineJob(wide.job);
}

// A page-mode job's pages share the job width it started with: narrower pages join it, a wider
// one is refused with the message the command gives, which names the width to give instead.
TEST(LineJob, PageModeRefusesAPageWiderThanTheJob) {
    for (const bool pageMode : {false, true}) {
        SCOPED_TRACE(pageMode ? "page mode" : "normal job");
        LineRun run;
        JobOptions options;
        options.mode = Mode(20);
        options.pageMode = pageMode;
        ASSERT_EQ(StartLineJob(run.job, options, 40, run.sink, nullptr), "");
        for (const int32_t width : {40, 30}) {
            ASSERT_EQ(StartLinePage(run.job, width, 2), "");
            ASSERT_EQ(SendBlankRows(run.job, 2), "");
            ASSERT_EQ(EndLinePage(run.job), "");
        }
        const std::string wider = StartLinePage(run.job, 41, 2);
        EXPECT_EQ(wider, pageMode ? "page 3 is 41 pixels wide, wider than the 40 of the page-mode job's first pages "
                                    "(give --width)"
                                  : "");
        EXPECT_EQ(wider, CheckPageModeWidth(options, 40, 41, 3));
        EXPECT_EQ(EndLineJob(run.job), wider);
    }
}

TEST(LineJob, RefusesPackedRowsAPlaneCannotTakeAndPlacesOutsideTheLine) {
    const int32_t width = 8;
    const uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* rows[kMaxSourcePlanes] = {bytes, bytes, bytes, bytes};
    const struct {
        int32_t mode, offset;
        const char* says;
    } cases[] = {
        {1, 0, "plane C has 3 levels at 2 bits"},  // a packed 3 would be no level of C
        {0, width, "placed 8 pixels into a line of 8"},
        {0, -1, "placed -1 pixels"},
    };
    for (const auto& c : cases) {
        LineRun run;
        ASSERT_EQ(Start(run, c.mode, width), "");
        ASSERT_EQ(StartLinePage(run.job, width, 2), "");
        const std::string error = SendPackedRow(run.job, rows, c.offset);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EndLineJob(run.job);
    }
    LineRun run;
    ASSERT_EQ(Start(run, 0, width), "");
    ASSERT_EQ(StartLinePage(run.job, width, 1), "");
    EXPECT_EQ(SendPackedRow(run.job, rows, 3), "");
    ASSERT_EQ(EndLineJob(run.job), "");
    EXPECT_EQ(run.record.pages.at(0).planes[0], std::vector<uint8_t>{0x1F});  // three blank pixels, then ink
}

TEST(LineJob, EndingTheJobInsideAPageLeavesWholePages) {
    const PrintMode mode = Mode(2);
    const int32_t width = 30;
    LineRun run;
    ASSERT_EQ(Start(run, 2, width), "");
    std::vector<uint16_t> dark(static_cast<size_t>(width) * 3, 9000);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(StartLinePage(run.job, width, 100), "");
        const int32_t rows = page == 0 ? 100 : 41;  // the second page is cut after 41 of its rows
        for (int32_t y = 0; y < rows; ++y) ASSERT_EQ(SendImageRow(run.job, PixelKind::Rgb, dark.data()), "");
        if (page == 0) {
            ASSERT_EQ(EndLinePage(run.job), "");
        }
    }
    ASSERT_EQ(EndLineJob(run.job), "");
    EXPECT_EQ(run.job.result.pages, 2);
    EXPECT_EQ(run.job.result.lines, 141);
    const decode::DecodeResult decoded = Decode(run, mode);
    ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    ASSERT_EQ(decoded.pages.size(), 2u);
    EXPECT_EQ(decoded.pages[1].height, 48);  // three bands: the cut page ends after its last line sent
}

// A cancel the caller raises mid-page (no signal): the next row is refused with the stop's reason,
// and so is every later call; the job's end ends the page in print, so the stream decodes to whole
// pages, the cut one ending after its last band sent.
TEST(LineJob, ACancelEndsThePageInPrint) {
    const PrintMode mode = Mode(2);
    const int32_t width = 30;
    LineRun run;
    std::sig_atomic_t stop = 0;
    JobOptions options;
    options.mode = mode;
    options.streamCopy = &run.stream;
    options.stop = &stop;
    options.stopPolicy = StopPolicy::EndPage;
    ASSERT_EQ(StartLineJob(run.job, options, width, run.sink, &run.record), "");
    std::vector<uint16_t> dark(static_cast<size_t>(width) * 3, 9000);
    const std::string reason = "page 2, line 41: the job was cancelled";
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(StartLinePage(run.job, width, 100), "");
        for (int32_t y = 0; y < (page == 0 ? 100 : 41); ++y) {
            ASSERT_EQ(SendImageRow(run.job, PixelKind::Rgb, dark.data()), "");
        }
        if (page == 0) {
            ASSERT_EQ(EndLinePage(run.job), "");
        }
    }
    stop = kStopCancelled;
    EXPECT_EQ(SendImageRow(run.job, PixelKind::Rgb, dark.data()), reason);
    EXPECT_EQ(SendBlankRows(run.job, 3), reason);
    EXPECT_EQ(EndLinePage(run.job), reason);
    EXPECT_EQ(StartLinePage(run.job, width, 100), reason);
    EXPECT_EQ(EndLineJob(run.job), reason);
    EXPECT_EQ(run.job.result.stoppedBy, kStopCancelled);
    EXPECT_EQ(run.job.result.pages, 2);
    EXPECT_EQ(run.job.result.lines, 141);
    const decode::DecodeResult decoded = Decode(run, mode);
    ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    ASSERT_EQ(decoded.pages.size(), 2u);
    EXPECT_EQ(decoded.pages[1].height, 48);
}

}  // namespace
}  // namespace bandjet::print
