// The preview drawn while the job prints against the one drawn after it from the stream: the same
// PNG byte for byte wherever the follower keeps up, and a refusal (the caller then draws it after
// the job) wherever it cannot draw it so; the follower is joined on every path.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bandjet/input_job.h"
#include "bandjet/preview.h"
#include "bandjet/preview_follow.h"
#include "print/paper.h"
#include "scratch_folder.h"

namespace bandjet::print {
namespace {

// A grey PNM page of width x height with a pattern that gives every band ink, some bands none.
std::string GreyPage(int width, int height, int seed) {
    std::string page = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool blank = (y / 16) % 5 == 3;
            page.push_back(blank ? '\xFF' : static_cast<char>((x * 7 + y * 3 + seed * 31) % 256));
        }
    }
    return page;
}

std::string ReadAll(std::FILE* file) {
    std::string bytes;
    std::rewind(file);
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    return bytes;
}

struct Followed {
    bool drawn = false;    // EndPreviewFollow took the follower's picture
    std::string png;       // what it wrote
    std::string after;     // WritePreview's picture from the stream
    std::string error;     // WritePreview's
};

struct FollowCase {
    const char* name;
    int32_t mode;
    std::vector<std::vector<int>> files;  // each a list of pages: width, height, width, height...
    bool pageMode;
    int threads;
    bool drawn;  // whether the follower can draw it
    uint64_t maxMemory = 0;
};

class PreviewFollowTest : public ::testing::Test {
protected:
    // Prints the files' pages with the follower watching, then draws the same preview after the
    // job from the stream it wrote.
    Followed Run(const FollowCase& c, const volatile std::sig_atomic_t* stop = nullptr) {
        std::vector<std::string> inputs;
        for (size_t f = 0; f < c.files.size(); ++f) {
            inputs.push_back(scratch_.Path("page" + std::to_string(f) + ".pgm"));
            std::ofstream out(inputs.back(), std::ios::binary);
            for (size_t p = 0; p + 1 < c.files[f].size(); p += 2) {
                out << GreyPage(c.files[f][p], c.files[f][p + 1], static_cast<int>(f * 10 + p));
            }
        }
        JobOptions options;
        EXPECT_TRUE(DescribeMode(c.mode, &options.mode));
        options.pageMode = c.pageMode;
        options.threads = c.threads;
        options.stop = stop;
        PreviewRequest request;
        request.mode = options.mode;
        request.pageMode = c.pageMode;
        EXPECT_EQ(ParsePaper("20x30mm", &request.paper), "");
        request.dpi = 254;  // a sheet of 200 x 300 pixels
        request.maxMemory = c.maxMemory;
        int32_t jobWidth = 0;
        EXPECT_EQ(CheckInputs(options, inputs, {}, &jobWidth), "");

        std::FILE* stream = std::tmpfile();
        std::FILE* png = std::tmpfile();
        std::FILE* after = std::tmpfile();
        Followed result;
        {
            PreviewFollow follow;
            EXPECT_TRUE(StartPreviewFollow(follow, request, jobWidth, png));
            options.watch = &follow.watch;
            InputJob run;
            RunInputJob(options, inputs, {}, jobWidth, stream, &run);
            const bool whole = run.result.error.empty();
            result.drawn = EndPreviewFollow(follow, whole, run.pages);
            if (whole) {
                request.pages = run.pages;
                std::fflush(stream);
                result.error = WritePreview(stream, request, after, "after.png");
            }
        }
        result.png = ReadAll(png);
        result.after = ReadAll(after);
        std::fclose(stream);
        std::fclose(png);
        std::fclose(after);
        return result;
    }

    testing::ScratchFolder scratch_{"bandjet-follow"};
};

TEST_F(PreviewFollowTest, DrawsWhatThePreviewAfterTheJobDraws) {
    const FollowCase cases[] = {
        {"one page, 4 bits, on the caller's thread", 2, {{150, 250}}, false, 1, true},
        {"pages of three files on the job's pipeline", 2, {{150, 250}, {90, 40, 120, 300}, {30, 17}}, false, 4, true},
        {"1 bit", 0, {{150, 250, 60, 33}}, false, 2, true},
        {"2 bits", 1, {{150, 250}}, false, 1, true},
        {"black only", 22, {{199, 101}}, false, 3, true},
        {"colour levels", 1947, {{150, 250, 70, 70}}, false, 2, true},
        {"a page-mode strip", 20, {{150, 20, 150, 7}, {150, 260}}, true, 1, true},
        {"a page-mode strip of colour levels", 1947, {{120, 40}, {120, 33}}, true, 3, true},
        {"a first page wider than the paper", 2, {{260, 40}, {100, 40}}, false, 2, true},
        // Every file's first page is known before the job: the picture begins as wide as the widest.
        {"a later file's first page wider than the paper", 2, {{100, 40}, {260, 40}}, false, 2, true},
        {"a page taller than the paper", 2, {{100, 340}}, false, 2, true},
        // Drawn after the job: the picture would have had to be wider than it began.
        {"a later page wider than the paper", 2, {{100, 40, 260, 40}}, false, 2, false},
        {"a strip of pages of several widths", 20, {{100, 40, 60, 20}, {150, 10}}, true, 1, true},
        {"a page past the memory budget", 2, {{150, 250}}, false, 2, false, 4096},
    };
    for (const FollowCase& c : cases) {
        const Followed run = Run(c);
        EXPECT_EQ(run.drawn, c.drawn) << c.name;
        if (run.drawn) {
            EXPECT_EQ(run.error, "") << c.name;
            EXPECT_FALSE(run.png.empty()) << c.name;
            EXPECT_TRUE(run.png == run.after) << c.name << ": the PNGs differ";
        }
    }
}

// A job stopped before its end leaves nothing drawn, and the follower ends with it, as it does
// when it is let go without being ended.
TEST_F(PreviewFollowTest, EndsWithAJobThatStops) {
    volatile std::sig_atomic_t stop = SIGINT;
    const Followed stopped = Run({"stopped", 2, {{150, 250}, {150, 250}}, false, 2, false}, &stop);
    EXPECT_FALSE(stopped.drawn);

    PreviewRequest request;
    ASSERT_TRUE(DescribeMode(2, &request.mode));
    std::FILE* png = std::tmpfile();
    auto follow = std::make_unique<PreviewFollow>();
    ASSERT_TRUE(StartPreviewFollow(*follow, request, 0, png));
    follow->watch.pageStart(follow->watch.context, 100, 100, 100);
    const uint8_t start[] = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01};
    follow->watch.bytes(follow->watch.context, start, sizeof start);
    follow.reset();  // waits for bytes that never come until it is let go
    std::fclose(png);
}

}  // namespace
}  // namespace bandjet::print
