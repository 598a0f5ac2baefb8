// Separate contexts share nothing: sixteen threads, each with a context of its own, run round
// after round of whole jobs at the same time, and every stream must equal, byte for byte, the
// stream of the same job run alone. Built with ThreadSanitizer in the test run, so a write to
// anything the contexts share is reported even when the streams happen to come out right.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bandjet/output.h"
#include "driver_jobs.h"
#include "output_calls.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 64;

// Colour modes 1 to 5 at every pixel size they have, normal and page-mode jobs, several pages
// each; page-mode jobs with form feeds both past and short of their last band.
const DriverJob kThreadJobs[] = {
    {"cm1-1bit-normal", {0, 0, 0, 1, 0, 15}, false, 1203, 1, 4, 3, 150, 0},
    {"cm1-1bit-page", {0, 0, 0, 1, 0, 15}, true, 880, 1, 4, 2, 130, 144},
    {"cm1-2bit-normal", {0, 0, 0, 1, 0, 10}, false, 1500, 2, 4, 2, 100, 0},
    {"cm1-2bit-page", {0, 0, 0, 1, 0, 10}, true, 960, 2, 4, 3, 120, 128},
    {"cm1-4bit-normal", {28, 0, 0, 1, 0, 10}, false, 777, 4, 4, 2, 200, 0},
    {"cm1-4bit-page", {0, 0, 0, 1, 0, 5}, true, 1024, 4, 4, 3, 96, 80},
    {"cm2-1bit-normal", {0, 0, 0, 2, 2, 15}, false, 2400, 1, 1, 3, 180, 0},
    {"cm2-2bit-page", {0, 0, 0, 2, 2, 10}, true, 1700, 2, 1, 2, 160, 160},
    {"cm2-4bit-page", {0, 0, 0, 2, 2, 5}, true, 1001, 4, 1, 3, 100, 64},
    {"cm3-1bit-normal", {0, 0, 0, 4, 0, 15}, false, 1500, 1, 4, 2, 130, 0},
    {"cm3-2bit-page", {0, 0, 0, 4, 0, 10}, true, 640, 2, 4, 2, 96, 200},
    {"cm3-4bit-normal", {0, 0, 0, 4, 0, 5}, false, 900, 4, 4, 2, 120, 0},
    {"cm4-2bit-normal", {0, 1, 0, 4, 0, 10}, false, 1111, 2, 5, 2, 140, 0},
    {"cm4-4bit-page", {0, 1, 0, 4, 0, 5}, true, 850, 4, 5, 3, 110, 112},
    {"cm5-4bit-normal", {51, 0, 0, 1, 0, 0}, false, 1299, 4, 4, 2, 160, 0},
    {"cm5-4bit-page", {51, 0, 1, 4, 1, 0}, true, 700, 4, 4, 3, 90, 48},
};
constexpr int kJobCount = sizeof kThreadJobs / sizeof kThreadJobs[0];
static_assert(kJobCount == kThreads, "in every round each thread runs a different job");

// The calls as linked, in the form the driver's job runner takes them.
OutputCalls LinkedCalls() {
    OutputCalls calls{};
    calls.open = OutputOpen;
    calls.initTwo = OutputInitTwo;
    calls.initPart = OutputInitPart;
    calls.produceThree = OutputProduceThree;
    calls.flushThree = OutputFlushThree;
    calls.formFeedThree = OutputFormFeedThree;
    calls.completeThree = OutputCompleteThree;
    calls.close = OutputClose;
    return calls;
}

struct ThreadRun {
    int mismatches = 0;
    std::string firstProblem;
    int64_t bytesCompared = 0;
};

TEST(Threads, SixteenContextsAtOnceGiveTheStreamsOfJobsRunAlone) {
    const OutputCalls calls = LinkedCalls();
    std::vector<std::vector<uint8_t>> alone(kJobCount);
    for (int j = 0; j < kJobCount; ++j) {
        ASSERT_EQ(RunDriverJob(calls, kThreadJobs[j], &alone[j]), "");
    }

    // In round r thread t runs job (t + r) mod 16: all sixteen jobs run in every round, and every
    // thread runs every job four times.
    std::vector<ThreadRun> runs(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ThreadRun& run = runs[t];
            std::vector<uint8_t> stream;
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                const int j = (t + r) % kJobCount;
                std::string problem = RunDriverJob(calls, kThreadJobs[j], &stream);
                if (problem.empty() && stream != alone[j]) problem = std::string(kThreadJobs[j].name) + ": stream differs";
                run.bytesCompared += static_cast<int64_t>(stream.size());
                if (!problem.empty()) {
                    if (run.mismatches++ == 0) run.firstProblem = "round " + std::to_string(r) + ", " + problem;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    int64_t bytes = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(runs[t].mismatches, 0) << "thread " << t << ": " << runs[t].firstProblem;
        bytes += runs[t].bytesCompared;
    }
    std::printf("%d contexts on %d threads, %d jobs, %lld bytes compared with the jobs run alone\n", kThreads,
                kThreads, kThreads * kRounds, static_cast<long long>(bytes));
}

}  // namespace
