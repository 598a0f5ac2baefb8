// The calls the print job makes are the driver's protocol: every status is a success, and the
// order is open, job setup, per page (setup, produce + acknowledge per inked line, flush or
// form feed + acknowledge), the page-mode job's final flush + acknowledge, close.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bandjet/output.h"
#include "bandjet/test_chart.h"
#include "job_helpers.h"

namespace bandjet::print::testing {
namespace {

// Checks the call order; returns "" or where it departs from the protocol.
std::string CheckOrder(const JobRecord& record, int pages, bool pageMode) {
    std::vector<std::string> calls;
    for (const CallRecord& call : record.calls) calls.emplace_back(call.call);
    size_t at = 0;
    auto take = [&](const char* name) {
        if (at < calls.size() && calls[at] == name) {
            ++at;
            return true;
        }
        return false;
    };
    auto fault = [&](const char* wanted) {
        return "call " + std::to_string(at) + " is " + (at < calls.size() ? calls[at] : "missing") +
               ", expected " + wanted;
    };
    if (!take("OutputOpen")) return fault("OutputOpen");
    if (!take("OutputInitTwo")) return fault("OutputInitTwo");
    for (int page = 0; page < pages; ++page) {
        if (!take("OutputInitPart")) return fault("OutputInitPart");
        while (take("OutputProduceThree")) {
            if (!take("OutputCompleteThree")) return fault("OutputCompleteThree");
        }
        const char* end = pageMode ? "OutputFormFeedThree" : "OutputFlushThree";
        if (!take(end)) return fault(end);
        if (!take("OutputCompleteThree")) return fault("OutputCompleteThree");
    }
    if (pageMode && !take("OutputFlushThree")) return fault("OutputFlushThree");
    if (pageMode && !take("OutputCompleteThree")) return fault("OutputCompleteThree");
    if (!take("OutputClose")) return fault("OutputClose");
    return at == calls.size() ? std::string() : fault("the end");
}

void ExpectNoRefusal(const JobRun& run) {
    EXPECT_EQ(run.result.error, "");
    ASSERT_FALSE(run.record.calls.empty());
    for (size_t i = 0; i < run.record.calls.size(); ++i) {
        const CallRecord& call = run.record.calls[i];
        const int16_t expected = std::string(call.call) == "OutputOpen" ? OutputOpened : OutputOk;
        EXPECT_EQ(call.status, expected) << "call " << i << ", " << call.call;
    }
}

struct ProtocolCase {
    const char* name;
    int32_t mode;
    bool pageMode;
};

// Names the case when GoogleTest shows the parameter, instead of the record's raw bytes.
void PrintTo(const ProtocolCase& c, std::ostream* out) { *out << c.name; }

class DriverProtocol : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(DriverProtocol, EveryCallSucceedsInProtocolOrder) {
    const ProtocolCase& c = GetParam();
    // A chart, a page without any ink, and a sparse page.
    const std::vector<Image> pages = {MakeTestChart(300), MakeImage(40, 40, PixelKind::Rgb), SparseGreyPage(50, 230)};
    const JobRun run = RunJob(c.mode, pages, c.pageMode);
    ExpectNoRefusal(run);
    EXPECT_EQ(run.result.pages, 3);
    EXPECT_EQ(CheckOrder(run.record, 3, c.pageMode), "");
    EXPECT_GT(run.result.linesProduced, 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, DriverProtocol,
                         ::testing::Values(ProtocolCase{"normal_cm1", 2, false}, ProtocolCase{"page_cm1", 2, true},
                                           ProtocolCase{"normal_cm4", 98, false}, ProtocolCase{"page_cm5", 1947, true},
                                           ProtocolCase{"normal_cm2", 20, false}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) { return info.param.name; });

TEST(DriverProtocol, OnlyInkedLinesAreHandedOver) {
    const JobRun run = RunJob(2, {MakeImage(40, 40, PixelKind::Rgb)});
    ExpectNoRefusal(run);
    EXPECT_EQ(run.result.linesProduced, 0);
    EXPECT_EQ(run.result.lines, 40);
    // A page without lines still gets its start commands from the flush.
    const std::vector<uint8_t> start = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10};
    EXPECT_EQ(run.stream, start);
}

TEST(DriverProtocol, PagesTooWideForABandAreRefusedBeforeAnyCall) {
    const JobRun run = RunJob(2, {MakeImage(kMaxPlaneLineBytes * 2 + 1, 2, PixelKind::Grey)});
    EXPECT_NE(run.result.error.find("at most 7680"), std::string::npos) << run.result.error;
    EXPECT_TRUE(run.record.calls.empty());
}

}  // namespace
}  // namespace bandjet::print::testing
