// The line job on several threads against the same job on the caller's thread alone: the stream,
// the calls, the planes handed over and the counters are the same byte for byte, whatever the
// mode, the dither or the pages; a write error, a refused row or a stop mid-page (ending its page
// or leaving it) ends the job with the same answer and the same stream; a signal that comes while
// the caller waits for room stops that row; and no thread of the job outlives it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "colour_test_files.h"
#include "print/colour_profiles.h"
#include "print/line_job.h"

namespace bandjet::print {
namespace {

// The job threads of this process: its tasks named as the row pipeline names its workers.
int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        std::FILE* comm = std::fopen(path.c_str(), "r");
        if (comm == nullptr) continue;  // a thread that has just ended
        char name[32] = {};
        const bool read = std::fgets(name, sizeof name, comm) != nullptr;
        std::fclose(comm);
        count += read && std::strcmp(name, "bandjet rows\n") == 0 ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

// The job threads left once those just joined are gone: the kernel drops a joined thread from
// the task folder a moment after the join returns. Waits a second at most.
int ThreadsAfterJoin() {
    int count = ThreadCount();
    for (int i = 0; i < 1000 && count > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = ThreadCount();
    }
    return count;
}

// An output that takes `room` bytes and then refuses every write with ENOSPC, unbuffered so the
// refusal comes with the chunk that passes the limit. It keeps what it took.
struct LimitedOutput {
    size_t room;
    size_t taken = 0;
    std::vector<uint8_t> written;
};

ssize_t WriteLimited(void* cookie, const char* data, size_t size) {
    auto* output = static_cast<LimitedOutput*>(cookie);
    if (output->taken + size > output->room) {
        errno = ENOSPC;
        return -1;
    }
    output->taken += size;
    output->written.insert(output->written.end(), data, data + size);
    return static_cast<ssize_t>(size);
}

std::FILE* OpenLimited(LimitedOutput* output) {
    cookie_io_functions_t functions{};
    functions.write = WriteLimited;
    std::FILE* file = fopencookie(output, "wb", functions);
    if (file != nullptr) setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

enum class RowKind { Rgb, Cmyk, Grey, Levels, Packed };

struct Page {
    int32_t width;
    int32_t height;
    RowKind kind;
    int32_t topBlank;  // rows passed over with SendBlankRows first
};

// The colour management a case's job runs with: none, a CMYK output profile (RGB rows go through
// its grid, which the separation's parts share), or that and an embedded profile on every page
// (a CMYK page then goes through a Little CMS transform, which one part runs for the whole row).
enum class Colour { None, Output, OutputAndEmbedded };

struct Case {
    const char* name;
    int32_t mode;
    bool pageMode;
    Dither dither;
    std::vector<Page> pages;
    Colour colour = Colour::None;
};

// Rows with gradients, white stretches (rows the job leaves out) and solid bands.
std::vector<uint16_t> ImageRow(PixelKind kind, int32_t width, int32_t y) {
    const int channels = ChannelCount(kind);
    const bool white = y % 23 >= 17;  // six rows in 23 carry no ink
    std::vector<uint16_t> row(static_cast<size_t>(width) * channels, kind == PixelKind::Cmyk ? 0 : 65535);
    if (white) return row;
    for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) {
            const uint32_t value = (static_cast<uint32_t>(x) * 977 + static_cast<uint32_t>(y) * 331 +
                                    static_cast<uint32_t>(c) * 12007) % 65536;
            row[static_cast<size_t>(x) * channels + c] = static_cast<uint16_t>(y % 7 == 3 ? 40000 : value);
        }
    }
    return row;
}

std::vector<uint8_t> LevelRow(const PrintMode& mode, int p, int32_t width, int32_t y) {
    std::vector<uint8_t> row(static_cast<size_t>(width), 0);
    if (y % 9 == 8) return row;
    for (int32_t x = (y + p) % 4; x < width; x += 1 + (x + p) % 3) {
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(1 + (x * 7 + y + p) % (mode.planes[p].levelCount - 1));
    }
    return row;
}

// Packed pixels of plane p for the part of a row right of offset, which moves from row to row;
// every ninth row has no ink.
std::vector<uint8_t> PackedRow(const PrintMode& mode, int p, int32_t width, int32_t y, int32_t offset) {
    const auto bytes = static_cast<size_t>(PackedBytes(width - offset, mode.planes[p].bitsPerPixel));
    std::vector<uint8_t> row(bytes, 0);
    if (y % 9 == 8) return row;
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>((i * 37 + static_cast<size_t>(y) * 11 + p * 5) % 251);
    return row;
}

// What may go wrong on the way.
struct Fault {
    size_t room = 0;        // the output refuses bytes past this many (0: never)
    int32_t badPage = -1;   // the page and row given a level above its plane's top
    int32_t badRow = -1;
    int32_t stopPage = -1;  // the page and row before which a stop is asked for
    int32_t stopRow = -1;
    bool wholePages = false;
    StopPolicy stopPolicy = StopPolicy::LeavePage;
    bool quit = false;  // at the stop's row the caller ends the job instead of raising the stop
};

struct Outcome {
    std::string error;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> written;  // what reached the output
    std::vector<std::string> calls;
    std::vector<HandedPage> pages;
    int32_t resultPages = 0;
    int64_t lines = 0, linesProduced = 0, bytes = 0;
    int stoppedBy = 0;
    bool writeFailed = false;
    int threadsDuring = 0;  // threads of the process while the last page was open
    int threadsAfter = 0;
};

Outcome RunCase(const Case& c, int threads, const Fault& fault) {
    Outcome outcome;
    PrintMode mode;
    EXPECT_TRUE(DescribeMode(c.mode, &mode));
    volatile std::sig_atomic_t stop = 0;
    JobOptions options;
    options.mode = mode;
    options.pageMode = c.pageMode;
    options.dither = c.dither;
    options.threads = threads;
    options.streamCopy = &outcome.stream;
    options.stop = &stop;
    options.stopPolicy = fault.stopPolicy;
    options.wholePages = fault.wholePages;
    ColourProfiles colour;
    if (c.colour != Colour::None) {
        EXPECT_EQ(StartColourProfilesFromBytes(colour, testing::TestPrinterProfile(), "test printer", RenderingIntent::Perceptual), "");
        options.colour = &colour;
    }
    LimitedOutput limited{fault.room != 0 ? fault.room : SIZE_MAX, 0, {}};
    std::FILE* out = OpenLimited(&limited);
    JobRecord record;
    int32_t widest = 0;
    for (const Page& page : c.pages) widest = std::max(widest, page.width);
    const int before = ThreadsAfterJoin();
    LineJob job;
    std::string error = StartLineJob(job, options, widest, out, &record);
    bool quit = false;
    for (size_t n = 0; n < c.pages.size() && error.empty() && !quit; ++n) {
        const Page& page = c.pages[n];
        const auto number = static_cast<int32_t>(n);
        error = StartLinePage(job, page.width, page.height);
        if (error.empty()) error = SendBlankRows(job, page.topBlank);
        const PixelKind kind = page.kind == RowKind::Cmyk ? PixelKind::Cmyk
                               : page.kind == RowKind::Grey ? PixelKind::Grey
                                                            : PixelKind::Rgb;
        if (c.colour == Colour::OutputAndEmbedded) {
            const PageColour started =
                StartPageColour(colour, kind, kind == PixelKind::Cmyk ? testing::TestPrinterProfile() : testing::DisplayP3Profile());
            EXPECT_EQ(started.warning, "");
        }
        for (int32_t y = page.topBlank; y < page.height && error.empty(); ++y) {
            if (number == fault.stopPage && y == fault.stopRow) {
                quit = fault.quit;
                if (quit) break;
                stop = SIGTERM;
            }
            if (page.kind == RowKind::Levels) {
                std::vector<uint8_t> rows[kMaxSourcePlanes];
                const uint8_t* planes[kMaxSourcePlanes] = {};
                for (int p = 0; p < mode.sourcePlanes; ++p) {
                    rows[p] = LevelRow(mode, p, page.width, y);
                    if (number == fault.badPage && y == fault.badRow) rows[p][3] = 200;
                    planes[p] = rows[p].data();
                }
                error = SendLevelRow(job, planes);
            } else if (page.kind == RowKind::Packed) {
                const int32_t offset = y % 13;
                std::vector<uint8_t> rows[kMaxSourcePlanes];
                const uint8_t* planes[kMaxSourcePlanes] = {};
                for (int p = 0; p < mode.sourcePlanes; ++p) {
                    rows[p] = PackedRow(mode, p, page.width, y, offset);
                    planes[p] = rows[p].data();
                }
                error = SendPackedRow(job, planes, offset);
            } else {
                error = SendImageRow(job, kind, ImageRow(kind, page.width, y).data());
            }
        }
        outcome.threadsDuring = ThreadCount();
        if (error.empty() && !quit) error = EndLinePage(job);
    }
    const std::string ended = EndLineJob(job);
    outcome.threadsAfter = ThreadsAfterJoin() - before;
    std::fclose(out);
    outcome.written = limited.written;
    // Whatever the caller met, the job's answer is the first failure; a stop that ends its page
    // gives way to a failure of that end.
    outcome.error = ended;
    const bool endFailed = fault.stopPolicy == StopPolicy::EndPage && stop != 0 && job.result.stoppedBy == 0;
    EXPECT_TRUE(error.empty() || error == ended || endFailed) << "the call's answer " << error << ", the job's " << ended;
    for (const CallRecord& call : record.calls) outcome.calls.push_back(std::string(call.call) + " " + std::to_string(call.status));
    outcome.pages = record.pages;
    outcome.resultPages = job.result.pages;
    outcome.lines = job.result.lines;
    outcome.linesProduced = job.result.linesProduced;
    outcome.bytes = job.result.bytes;
    outcome.stoppedBy = job.result.stoppedBy;
    outcome.writeFailed = job.writeFailed;
    outcome.threadsDuring -= before;
    return outcome;
}

void ExpectSame(const Outcome& want, const Outcome& got, int threads) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.stream, want.stream);
    EXPECT_EQ(got.written, want.written);
    EXPECT_EQ(got.calls, want.calls);
    EXPECT_EQ(got.resultPages, want.resultPages);
    EXPECT_EQ(got.lines, want.lines);
    EXPECT_EQ(got.linesProduced, want.linesProduced);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(got.stoppedBy, want.stoppedBy);
    EXPECT_EQ(got.writeFailed, want.writeFailed);
    ASSERT_EQ(got.pages.size(), want.pages.size());
    for (size_t n = 0; n < want.pages.size(); ++n) {
        for (int p = 0; p < kMaxSourcePlanes; ++p) {
            EXPECT_EQ(got.pages[n].planes[p], want.pages[n].planes[p]) << "page " << n << ", plane " << p;
        }
    }
    EXPECT_EQ(got.threadsAfter, 0) << "threads left behind";
}

// The thread counts compared with one: two, and more than any job's stages can use.
constexpr int kThreadCounts[] = {2, 3, 9};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"FourPlanesOneBit", 0, false, Dither::Diffusion, {{300, 90, RowKind::Rgb, 0}}},
        {"FourPlanesTwoBitsOrdered", 1, false, Dither::Ordered, {{257, 70, RowKind::Rgb, 5}}},
        {"FourPlanesFourBitsThreePages", 2, false, Dither::Diffusion,
         {{200, 60, RowKind::Rgb, 0}, {333, 41, RowKind::Cmyk, 17}, {120, 100, RowKind::Grey, 0}}},
        {"OnePlaneGrey", 20, false, Dither::Diffusion, {{411, 77, RowKind::Grey, 3}, {80, 5, RowKind::Rgb, 0}}},
        {"CmykPlanesPageMode", 26, true, Dither::Diffusion, {{240, 50, RowKind::Cmyk, 0}, {200, 33, RowKind::Rgb, 9}}},
        {"FivePlanesOrderedPageMode", 98, true, Dither::Ordered, {{190, 64, RowKind::Rgb, 0}, {190, 20, RowKind::Grey, 0}}},
        {"EightModulePlanesLevels", 1947, false, Dither::Diffusion, {{150, 80, RowKind::Levels, 0}, {90, 30, RowKind::Rgb, 2}}},
        {"LevelRowsTwoPages", 1, false, Dither::Diffusion, {{333, 75, RowKind::Levels, 4}, {100, 12, RowKind::Levels, 0}}},
        {"PackedRowsAmongImageRows", 0, false, Dither::Diffusion,
         {{301, 60, RowKind::Packed, 2}, {170, 40, RowKind::Rgb, 0}, {250, 30, RowKind::Packed, 0}}},
        {"PackedBlackRowsPageMode", 20, true, Dither::Ordered, {{211, 45, RowKind::Packed, 0}, {211, 20, RowKind::Rgb, 0}}},
        {"BlankPages", 24, false, Dither::Diffusion, {{100, 40, RowKind::Rgb, 40}, {64, 30, RowKind::Rgb, 0}}},
        {"OutputProfile", 2, false, Dither::Diffusion, {{301, 50, RowKind::Rgb, 0}, {130, 20, RowKind::Cmyk, 0}},
         Colour::Output},
        {"EmbeddedProfiles", 26, false, Dither::Diffusion, {{290, 40, RowKind::Rgb, 0}, {290, 40, RowKind::Cmyk, 3}},
         Colour::OutputAndEmbedded},
    };
    return cases;
}

TEST(RowPipeline, GivesTheSameJobAsOneThread) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Outcome want = RunCase(c, 1, {});
        ASSERT_EQ(want.error, "");
        ASSERT_FALSE(want.stream.empty());
        EXPECT_EQ(want.threadsDuring, 0) << "one thread runs on the caller's alone";
        for (const int threads : kThreadCounts) {
            const Outcome got = RunCase(c, threads, {});
            ExpectSame(want, got, threads);
            EXPECT_GT(got.threadsDuring, 0) << "the job ran no threads of its own";
        }
    }
}

TEST(RowPipeline, FailsAndStopsAsOneThreadDoes) {
    const Case& colour = Cases()[2];  // three pages of four planes
    const Case& levels = Cases()[7];  // level rows
    struct FaultCase {
        const char* name;
        const Case& job;
        Fault fault;
    };
    const Outcome whole = RunCase(colour, 1, {});
    const auto half = static_cast<size_t>(whole.bytes / 2);
    std::vector<FaultCase> faults = {
        {"write error mid-page", colour, {half, -1, -1, -1, -1, false}},
        {"write error on the first chunk", colour, {1, -1, -1, -1, -1, false}},
        {"write error of a whole page", colour, {half, -1, -1, -1, -1, true}},
        {"bad row mid-page", levels, {0, 0, 40, -1, -1, false}},
        {"bad row on the second page", levels, {0, 1, 0, -1, -1, false}},
        {"stop mid-page", colour, {0, -1, -1, 1, 20, false}},
        {"stop mid-page, pages whole", colour, {0, -1, -1, 2, 50, true}},
        {"stop at a page's first row", colour, {0, -1, -1, 1, 17, false}},
        {"stop ending its page", colour, {0, -1, -1, 1, 20, false, StopPolicy::EndPage}},
        {"stop ending its page, pages whole", colour, {0, -1, -1, 2, 50, true, StopPolicy::EndPage}},
        {"stop ending a page-mode page", Cases()[4], {0, -1, -1, 1, 12, false, StopPolicy::EndPage}},
    };
    // A write refused a little before a stop: one thread never meets the stop, so the pipeline,
    // whose caller may reach the stop before the output reaches the refusal, must answer the same.
    const Outcome stopped = RunCase(colour, 1, {0, -1, -1, 1, 30, false});
    faults.push_back({"write error just before a stop", colour,
                      {static_cast<size_t>(stopped.bytes - 1), -1, -1, 1, 30, false}});
    for (const FaultCase& f : faults) {
        SCOPED_TRACE(f.name);
        const Outcome want = RunCase(f.job, 1, f.fault);
        ASSERT_NE(want.error, "");
        for (const int threads : kThreadCounts) ExpectSame(want, RunCase(f.job, threads, f.fault), threads);
    }
}

// A stop raised before a row: the job refuses that row with the stop's reason and takes no
// other. Ending the page, the job gives the stream of a caller that ended the job at that row (the
// page ended with the module's page end, a page-mode job's end included); leaving it, an output of
// whole pages gets the pages before it alone. One thread or several, the answer is the same.
TEST(RowPipeline, StopEndsOrLeavesTheOpenPage) {
    struct StopCase {
        const char* name;
        const Case& job;
        int32_t page, row;
    };
    const StopCase cases[] = {
        {"second of three pages", Cases()[2], 1, 20},
        {"first row of a page", Cases()[2], 2, 0},
        {"page mode", Cases()[4], 1, 12},
        {"level rows", Cases()[7], 0, 40},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome quit = RunCase(c.job, 1, {0, -1, -1, c.page, c.row, true, StopPolicy::EndPage, true});
        ASSERT_EQ(quit.error, "");
        Case first = c.job;  // the pages before the stopped one alone
        first.pages.resize(static_cast<size_t>(c.page));
        const Outcome before = RunCase(first, 1, {});
        const std::string reason = "page " + std::to_string(c.page + 1) + ", line " + std::to_string(c.row) +
                                   ": stopped by signal " + std::to_string(SIGTERM) + " (" + strsignal(SIGTERM) + ")";
        for (const int threads : {1, 2, 3, 9}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const Outcome ended = RunCase(c.job, threads, {0, -1, -1, c.page, c.row, true, StopPolicy::EndPage});
            EXPECT_EQ(ended.error, reason);
            EXPECT_EQ(ended.stoppedBy, SIGTERM);
            EXPECT_EQ(ended.written, quit.written);
            EXPECT_EQ(ended.calls, quit.calls);
            EXPECT_EQ(ended.resultPages, c.page + 1);
            EXPECT_EQ(ended.lines, quit.lines);
            const Outcome left = RunCase(c.job, threads, {0, -1, -1, c.page, c.row, true, StopPolicy::LeavePage});
            EXPECT_EQ(left.error, reason);
            EXPECT_EQ(left.stoppedBy, SIGTERM);
            EXPECT_EQ(left.resultPages, c.page);
            // A page-mode job's end is left too: the pages before the stop are all it gets.
            if (!c.job.pageMode) {
                EXPECT_EQ(left.written, before.written);
            }
            EXPECT_LT(left.written.size(), ended.written.size());
            EXPECT_EQ(left.threadsAfter, 0);
            EXPECT_EQ(ended.threadsAfter, 0);
        }
    }
    // The output refusing the stopped page's end: that failure is the job's answer, not the stop.
    Case first = Cases()[2];
    first.pages.resize(1);
    const size_t room = RunCase(first, 1, {}).written.size() + 1;
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome refused = RunCase(Cases()[2], threads, {room, -1, -1, 1, 20, true, StopPolicy::EndPage});
        EXPECT_EQ(refused.error, "cannot write to the output: " + std::string(std::strerror(ENOSPC)));
        EXPECT_EQ(refused.stoppedBy, 0);
        EXPECT_TRUE(refused.writeFailed);
        EXPECT_EQ(refused.resultPages, 1);
    }
}

// An output whose writes wait while it is held.
struct HeldOutput {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    bool waiting = false;  // a write waits
};

ssize_t WriteHeld(void* cookie, const char*, size_t size) {
    auto* output = static_cast<HeldOutput*>(cookie);
    std::unique_lock<std::mutex> lock(output->mutex);
    output->waiting = output->held;
    output->released.wait(lock, [output] { return !output->held; });
    output->waiting = false;
    return static_cast<ssize_t>(size);
}

volatile std::sig_atomic_t heldStop = 0;
extern "C" void RaiseHeldStop(int signal) { heldStop = signal; }

// A signal that comes while the caller waits for room for a row (the output stuck, every slot in
// flight) stops the job at that row: it is refused, not taken once the output moves again.
TEST(RowPipeline, StopsARowWaitingForRoom) {
    struct sigaction action {}, previous {};
    action.sa_handler = RaiseHeldStop;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    heldStop = 0;
    HeldOutput held;
    cookie_io_functions_t functions{};
    functions.write = WriteHeld;
    std::FILE* out = fopencookie(&held, "wb", functions);
    ASSERT_NE(out, nullptr);
    setvbuf(out, nullptr, _IONBF, 0);
    JobOptions options;
    ASSERT_TRUE(DescribeMode(2, &options.mode));
    options.threads = 3;
    options.stop = &heldStop;
    LineJob job;
    ASSERT_EQ(StartLineJob(job, options, 64, out, nullptr), "");
    ASSERT_EQ(StartLinePage(job, 64, 1000), "");
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.held = true;
    }
    std::atomic<int32_t> sending{0};  // the row the caller is giving
    const pthread_t caller = pthread_self();
    int32_t signalledAt = -1;
    std::thread signaller([&] {
        // Once the output waits and the caller has given no further row for a while, the caller
        // waits for room; the signal comes then, and the output moves on a little later.
        int32_t seen = -1;
        int still = 0;  // polls the caller has stayed at the same row while the output waited
        for (int i = 0; i < 400 && still < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bool waiting = false;
            {
                std::lock_guard<std::mutex> lock(held.mutex);
                waiting = held.waiting;
            }
            const int32_t now = sending.load();
            still = waiting && now == seen ? still + 1 : 0;
            seen = now;
        }
        signalledAt = sending.load();
        pthread_kill(caller, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(held.mutex);
        held.held = false;
        held.released.notify_all();
    });
    const std::vector<uint16_t> row(64 * 3, 9000);
    std::string error;
    int32_t y = 0;
    for (; y < 1000 && error.empty(); ++y) {
        sending.store(y);
        error = SendImageRow(job, PixelKind::Rgb, row.data());
    }
    signaller.join();
    EXPECT_EQ(EndLineJob(job), error);
    std::fclose(out);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(job.result.stoppedBy, SIGUSR1);
    EXPECT_GT(signalledAt, 0);
    EXPECT_EQ(y - 1, signalledAt) << error;
    EXPECT_EQ(error, "page 1, line " + std::to_string(signalledAt) + ": stopped by signal " + std::to_string(SIGUSR1) +
                         " (" + strsignal(SIGUSR1) + ")");
}

// A job ended inside a page (its caller gave up) sends the rows it was given, as one thread does,
// and a job dropped without its end still joins its threads.
TEST(RowPipeline, EndsInsideAPageAndJoinsItsThreads) {
    PrintMode mode;
    ASSERT_TRUE(DescribeMode(2, &mode));
    std::vector<uint8_t> streams[2];
    const int before = ThreadsAfterJoin();
    for (int i = 0; i < 2; ++i) {
        JobOptions options;
        options.mode = mode;
        options.threads = i == 0 ? 1 : 4;
        options.streamCopy = &streams[i];
        std::FILE* sink = std::fopen("/dev/null", "wb");
        LineJob job;
        ASSERT_EQ(StartLineJob(job, options, 100, sink, nullptr), "");
        ASSERT_EQ(StartLinePage(job, 100, 200), "");
        for (int32_t y = 0; y < 61; ++y) ASSERT_EQ(SendImageRow(job, PixelKind::Rgb, ImageRow(PixelKind::Rgb, 100, y).data()), "");
        EXPECT_EQ(EndLineJob(job), "");
        EXPECT_EQ(job.result.lines, 61);
        std::fclose(sink);
    }
    EXPECT_EQ(streams[1], streams[0]);
    {
        JobOptions options;
        options.mode = mode;
        options.threads = 4;
        std::FILE* sink = std::fopen("/dev/null", "wb");
        LineJob job;
        ASSERT_EQ(StartLineJob(job, options, 100, sink, nullptr), "");
        ASSERT_EQ(StartLinePage(job, 100, 200), "");
        for (int32_t y = 0; y < 30; ++y) ASSERT_EQ(SendImageRow(job, PixelKind::Rgb, ImageRow(PixelKind::Rgb, 100, y).data()), "");
        EXPECT_GT(ThreadCount(), before);
        job.pipeline.reset();  // what a destroyed job does
        OutputClose(&job.handle);
        std::fclose(sink);
    }
    EXPECT_EQ(ThreadsAfterJoin(), before);
}

}  // namespace
}  // namespace bandjet::print
