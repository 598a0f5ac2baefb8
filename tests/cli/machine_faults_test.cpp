// bandjet print when the machine lets it down: a full device, a full disk, a pipe whose reader
// has gone, a signal in the middle of the job. Every such job ends with status 1 (or the
// signal's) and one clear line, never leaves a partial file where a file was named, and never
// leaves part of a page on a pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "decode/stream_decoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using bandjet::testing::ReadFile;

class MachineFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // A page whose stream is far larger than a pipe holds, so writes block on a slow reader.
        std::ofstream page(dir_ / "page.pgm", std::ios::binary);
        const int width = 1440, height = 1200;
        page << "P5 " << width << " " << height << " 255\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) page.put(static_cast<char>((x * 7 + y * 3) & 0xFF));
        }
    }

    bandjet::testing::ScratchFolder scratch_{"bandjet-faults"};
    const fs::path dir_ = scratch_.Folder();
};

TEST_F(MachineFaults, FailedWritesEndTheJobWithTheirReasonAndLeaveNoPartialFile) {
    const struct {
        const char* name;
        const char* command;  // bash, in the test's folder; $B is the command
        const char* err;      // the whole of standard error
    } cases[] = {
        {"full device", "$B print page.pgm -o /dev/full",
         "bandjet print: cannot write to /dev/full: No space left on device\n"},
        {"full disk", "ulimit -f 64; $B print page.pgm -o out.prn",
         "bandjet print: cannot write to out.prn: File too large\n"},
        {"reader gone", "$B print page.pgm -o - | true; exit ${PIPESTATUS[0]}",
         "bandjet print: cannot write to standard output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ / "out.prn") << "old";
        const std::string command = "cd '" + dir_.string() + "' && B='" BANDJET_CLI "' bash -c '" + c.command +
                                    "' </dev/null >/dev/null 2>stderr.txt";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        EXPECT_EQ(ReadFile(dir_ / "stderr.txt"), c.err);
        fs::remove(dir_ / "stderr.txt");
        // The file named stays as it was, and no temporary file is left beside it.
        EXPECT_EQ(ReadFile(dir_ / "out.prn"), "old");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"out.prn", "page.pgm"}));
    }
}

// Stopped by a signal while it writes to a pipe, the command leaves the reader the job's first
// pages whole and nothing of the page it was on.
TEST_F(MachineFaults, SignalledJobLeavesWholePagesOnAPipe) {
    const std::string cli = BANDJET_CLI;
    const std::string input = (dir_ / "page.pgm").string();
    std::vector<std::string> args = {cli, "print"};
    for (int page = 0; page < 12; ++page) args.push_back(input);
    args.push_back("-o");
    const std::string whole = (dir_ / "whole.prn").string();
    std::vector<std::string> fileArgs = args;
    fileArgs.push_back(whole);
    args.push_back("-");

    const std::string errors = (dir_ / "stderr.txt").string();
    auto spawn = [&errors](std::vector<std::string>& words, int out) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    };
    int status = 0;
    const pid_t full = spawn(fileArgs, -1);
    ASSERT_EQ(waitpid(full, &status, 0), full);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir_ / "stderr.txt");
    const std::string stream = ReadFile(whole);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t job = spawn(args, pipeEnds[1]);
    close(pipeEnds[1]);
    std::string received;
    char buffer[65536];
    ssize_t got;
    bool signalled = false;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<size_t>(got));
        if (!signalled) {
            kill(job, SIGTERM);  // as soon as the first bytes arrive
            signalled = true;
        }
    }
    close(pipeEnds[0]);
    ASSERT_EQ(waitpid(job, &status, 0), job);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::string message = ReadFile(errors);
    EXPECT_NE(message.find("stopped by signal 15 (Terminated), after "), std::string::npos) << message;

    // What arrived is the job's stream up to the start of one of its pages, at least the first.
    const auto decoded = bandjet::decode::DecodeStream(reinterpret_cast<const uint8_t*>(stream.data()),
                                                       stream.size(), bandjet::decode::DecodeOptions{});
    ASSERT_FALSE(decoded.error);
    ASSERT_EQ(decoded.pages.size(), 12u);
    std::vector<size_t> pageEnds;
    for (size_t p = 1; p < decoded.pages.size(); ++p) pageEnds.push_back(decoded.pages[p].offset);
    pageEnds.push_back(stream.size());
    EXPECT_NE(std::find(pageEnds.begin(), pageEnds.end(), received.size()), pageEnds.end())
        << received.size() << " bytes do not end a page";
    EXPECT_EQ(stream.compare(0, received.size(), received), 0);
}

}  // namespace
