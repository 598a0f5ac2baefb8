// Running out of memory anywhere in a whole job: allocation n of the job, counted from
// OutputOpen to OutputClose, is refused, for every n from the first to one past the last. Each
// refusal must come back as the status its call documents, never as a silent success; a driver
// that repeats the refused call must get the stream of the job that never ran short, byte for
// byte, and one that closes at the refusal must leave nothing allocated.
#include <ostream>
#include <string>

#include "job_fixture.h"
#include "modes/mode_key.h"
#include "modes/mode_table.h"

namespace bjtest {
namespace {

using namespace bandjet::testing;

struct SweepJob {
    int index;
    bool pageMode;
    bool dense;  // every line inked; otherwise a few lines far apart on one plane
};

void PrintTo(const SweepJob& job, std::ostream* out) {
    *out << "mode " << job.index << (job.pageMode ? " page" : " normal") << (job.dense ? " dense" : " sparse");
}

enum class OnRefusal { Repeat, Close };

struct SweepResult {
    Bytes stream;
    int refusals = 0;
    std::string problem;  // an undocumented or unexpected status, empty when none
    int32_t allocations = 0;
};

constexpr int16_t kWidth = 200;
constexpr int kPages = 2;

// The lines of one page: dense pages ink every plane of lines 0 to 39 (lines 20 to 27 on the
// black plane alone, so plane sets change); sparse pages ink one plane of three lines far
// apart, the last one more than 32767 bands on, so one call sends two skip commands.
std::vector<int32_t> PageLines(const SweepJob& job) {
    if (!job.dense) return {3, 100, 16 * 33000 + 5};
    std::vector<int32_t> lines;
    for (int32_t n = 0; n < 40; ++n) lines.push_back(n);
    return lines;
}

Line MakeLine(const SweepJob& job, int32_t number, int page) {
    const bandjet::ModeEntry& entry = bandjet::PrintModeTable[job.index];
    const int planes = bandjet::SourcePlaneCount(entry);
    const size_t bytes = static_cast<size_t>(kWidth * bandjet::PlaneBitsPerPixel(entry, 0) / 8);
    Line line(number);
    for (int p = 0; p < planes; ++p) {
        const bool blackOnly = job.dense && number >= 20 && number < 28;
        const bool inked = job.dense ? (!blackOnly || p == planes - 1) : p == (number + page) % planes;
        if (!inked) continue;
        Bytes data(bytes);
        for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i % 7 < 3 ? 0x5A + p + number : 0);
        line.Plane(p, std::move(data), kWidth);
    }
    return line;
}

// The whole job with allocation failAt refused (0: none). Every call is checked against the
// statuses it documents; a refused call is repeated, or the context closed, as asked.
SweepResult RunJob(const SweepJob& job, int32_t failAt, OnRefusal onRefusal) {
    SweepResult result;
    const int32_t liveBefore = LiveAllocations();
    ResetAllocationHook();
    FailAllocationNumber(failAt);
    OutputHandle handle = nullptr;
    const OutputChunkList* list = nullptr;
    bool closed = false;

    // One call: its status must be OutputOk or the refusal it documents (refusal 0: none).
    auto call = [&](const char* name, int16_t refusal, auto&& run) {
        if (closed) return false;
        int16_t status = run();
        if (status != OutputOk && status != OutputOpened) {
            if (status != refusal || refusal == 0) {
                if (result.problem.empty()) result.problem = std::string(name) + " returned " + std::to_string(status);
                closed = true;
                return false;
            }
            ++result.refusals;
            if (onRefusal == OnRefusal::Close) {
                closed = true;
                return false;
            }
            status = run();
            if (status != OutputOk && status != OutputOpened) {
                if (result.problem.empty())
                    result.problem = std::string(name) + " repeated returned " + std::to_string(status);
                closed = true;
                return false;
            }
        }
        return true;
    };
    auto take = [&] {
        const std::vector<Bytes> chunks = ChunksOf(list);
        for (const Bytes& chunk : chunks) result.stream.insert(result.stream.end(), chunk.begin(), chunk.end());
    };
    auto produce = [&](const char* name, auto&& run) {
        if (call(name, OutputNoMemory, run)) {
            take();
            call("OutputCompleteThree", 0, [&] { return OutputCompleteThree(&handle); });
        }
    };

    const PrintSettings settings = bandjet::SettingsOfIndex(job.index, kWidth, job.pageMode ? 1 : 0);
    call("OutputOpen", OutputOpenFailed, [&] { return OutputOpen(&handle); });
    call("OutputInitTwo", 0, [&] { return OutputInitTwo(&handle, &settings, OutputInterfaceVersion); });
    for (int page = 0; page < kPages; ++page) {
        call("OutputInitPart", OutputNoMemory, [&] { return OutputInitPart(&handle, &settings); });
        const std::vector<int32_t> lines = PageLines(job);
        for (int32_t number : lines) {
            const Line line = MakeLine(job, number, page);
            produce("OutputProduceThree", [&] { return OutputProduceThree(&handle, line.get(), &list); });
        }
        if (job.pageMode) {
            const int32_t feedLines = (lines.back() / 16 + 1) * 16;
            produce("OutputFormFeedThree", [&] { return OutputFormFeedThree(&handle, &list, feedLines); });
        } else {
            produce("OutputFlushThree", [&] { return OutputFlushThree(&handle, &list); });
        }
    }
    if (job.pageMode) produce("OutputFlushThree", [&] { return OutputFlushThree(&handle, &list); });
    result.allocations = AllocationCount();
    OutputClose(&handle);
    ResetAllocationHook();
    if (LiveAllocations() != liveBefore && result.problem.empty()) {
        result.problem = std::to_string(LiveAllocations() - liveBefore) + " allocations left after OutputClose";
    }
    return result;
}

class AllocationSweep : public testing::TestWithParam<SweepJob> {};

TEST_P(AllocationSweep, EveryRefusedAllocationIsReportedAndRecoverable) {
    const SweepJob job = GetParam();
    const SweepResult whole = RunJob(job, 0, OnRefusal::Repeat);
    ASSERT_EQ(whole.problem, "");
    ASSERT_EQ(whole.refusals, 0);
    const int32_t last = whole.allocations;
    ASSERT_GT(last, 6);
    for (int32_t n = 1; n <= last + 1; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << last << " refused");
        const int expected = n <= last ? 1 : 0;
        const SweepResult repeated = RunJob(job, n, OnRefusal::Repeat);
        EXPECT_EQ(repeated.problem, "");
        EXPECT_EQ(repeated.refusals, expected) << "a refused allocation went unreported";
        EXPECT_TRUE(repeated.stream == whole.stream) << "the stream differs from the job's without refusal";
        const SweepResult closed = RunJob(job, n, OnRefusal::Close);
        EXPECT_EQ(closed.problem, "");
        EXPECT_EQ(closed.refusals, expected);
        if (HasFailure()) break;  // one failure point is enough to report
    }
}

// Every colour mode at every pixel size it has, in both job kinds, on dense and sparse pages.
std::vector<SweepJob> SweepJobs() {
    std::vector<SweepJob> jobs;
    for (int index : {kCm1Bits1, kCm1Bits2, kCm1Bits4, kCm2Bits1, kCm2Bits2, kCm2Bits4, kCm3Bits1, 25, 26,
                      kCm4Bits2, kCm4Bits4, kCm5}) {
        for (bool pageMode : {false, true}) {
            for (bool dense : {true, false}) jobs.push_back({index, pageMode, dense});
        }
    }
    return jobs;
}

INSTANTIATE_TEST_SUITE_P(Jobs, AllocationSweep, testing::ValuesIn(SweepJobs()),
                         [](const testing::TestParamInfo<SweepJob>& info) {
                             return "mode" + std::to_string(info.param.index) +
                                    (info.param.pageMode ? "_page" : "_normal") +
                                    (info.param.dense ? "_dense" : "_sparse");
                         });

}  // namespace
}  // namespace bjtest
