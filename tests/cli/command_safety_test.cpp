// What the bandjet command must never do to a user's files: overwrite an input, write two
// outputs into one file, send a picture to a terminal, find an unwritable output only after the
// work, or leave a temporary file behind when it is interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "decode/stream_decoder.h"
#include "print/print_mode.h"

namespace {

using bandjet::testing::CommandLine;
using bandjet::testing::Outcome;
using bandjet::testing::ReadFile;
namespace fs = std::filesystem;

struct Golden {
    const char* args;
    const char* stdinFile;
    const char* err;
};

TEST_F(CommandLine, OutputsThatWouldDestroyAFileAreRefusedBeforeAnyWork) {
    fs::create_hard_link(dir_ / "grey.pgm", dir_ / "same.pgm");
    ASSERT_EQ(Bandjet("print grey.pgm -o kept.prn").status, 0);
    const std::string grey = ReadFile(dir_ / "grey.pgm");
    const std::string kept = ReadFile(dir_ / "kept.prn");
    const Golden cases[] = {
        {"print grey.pgm -o grey.pgm", "/dev/null",
         "bandjet print: -o 'grey.pgm' would overwrite the input 'grey.pgm'\nTry 'bandjet print --help'.\n"},
        {"print grey.pgm -o same.pgm", "/dev/null",
         "bandjet print: -o 'same.pgm' would overwrite the input 'grey.pgm'\nTry 'bandjet print --help'.\n"},
        {"print grey.pgm -o out.prn --preview ./grey.pgm", "/dev/null",
         "bandjet print: --preview './grey.pgm' would overwrite the input 'grey.pgm'\nTry 'bandjet print --help'.\n"},
        {"print - -o same.pgm", "grey.pgm",
         "bandjet print: -o 'same.pgm' would overwrite standard input\nTry 'bandjet print --help'.\n"},
        {"print grey.pgm -o kept.prn --preview kept.prn", "/dev/null",
         "bandjet print: -o 'kept.prn' and --preview 'kept.prn' are the same file; give each its own\n"
         "Try 'bandjet print --help'.\n"},
        {"print grey.pgm -o new.png --preview ./new.png", "/dev/null",
         "bandjet print: -o 'new.png' and --preview './new.png' are the same file; give each its own\n"
         "Try 'bandjet print --help'.\n"},
        {"print grey.pgm -o - --preview -", "/dev/null",
         "bandjet print: -o - and --preview - would both write to standard output\nTry 'bandjet print --help'.\n"},
        {"inspect kept.prn --png kept.prn", "/dev/null",
         "bandjet inspect: --png 'kept.prn' would overwrite the input 'kept.prn'\nTry 'bandjet inspect --help'.\n"},
    };
    for (const Golden& c : cases) {
        const Outcome run = Bandjet(c.args, c.stdinFile);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
        EXPECT_EQ(ReadFile(dir_ / "grey.pgm"), grey) << c.args;
        EXPECT_EQ(ReadFile(dir_ / "kept.prn"), kept) << c.args;
        EXPECT_EQ(Leftovers(), (std::vector<std::string>{"kept.prn", "same.pgm"})) << c.args;
    }
    // /dev/null takes both outputs harmlessly.
    EXPECT_EQ(Bandjet("print grey.pgm -o /dev/null --preview /dev/null").status, 0);
}

TEST_F(CommandLine, PicturesAndStreamsAreNotWrittenToATerminal) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string tty = ptsname(terminal);
    ASSERT_EQ(Bandjet("print grey.pgm -o kept.prn").status, 0);
    const Golden cases[] = {
        {"print grey.pgm -o out.prn --preview -", "/dev/null",
         "bandjet print: refusing to write a PNG to a terminal (redirect it, or use --preview FILE.png)\n"
         "Try 'bandjet print --help'.\n"},
        {"print grey.pgm -o -", "/dev/null",
         "bandjet print: refusing to write a printer stream to a terminal (redirect it, or use -o FILE)\n"
         "Try 'bandjet print --help'.\n"},
        {"inspect kept.prn --png -", "/dev/null",
         "bandjet inspect: refusing to write a PNG to a terminal (redirect it, or use --png FILE)\n"
         "Try 'bandjet inspect --help'.\n"},
    };
    for (const Golden& c : cases) {
        const Outcome run = Bandjet(c.args, c.stdinFile, tty);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{"kept.prn"}) << c.args;
    }
    close(terminal);
}

TEST_F(CommandLine, AnUnwritablePreviewIsFoundBeforeTheStreamIsWritten) {
    const Outcome run = Bandjet("print grey.pgm -o out.prn --preview no-such-dir/p.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bandjet print: no-such-dir/p.png: No such file or directory\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// The job waits on an input pipe that never delivers, with both temporary files made; a signal
// then ends it.
TEST_F(CommandLine, AnInterruptedJobLeavesNoTemporaryFile) {
    ASSERT_EQ(mkfifo((dir_ / "input.pgm").c_str(), 0600), 0);
    // The command ends by the signal itself, which shells report as 128 plus its number.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The test runner may ignore some of these; the command sees them as a shell gives them.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            if (chdir(dir_.c_str()) != 0) _exit(127);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDERR_FILENO);
            execl(BANDJET_CLI, "bandjet", "print", "input.pgm", "-o", "out.prn", "--preview", "out.png",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Both temporary files exist before the input is opened.
        auto partials = [&] {
            int count = 0;
            for (const std::string& name : Leftovers()) count += name.find(".partial-") != std::string::npos ? 1 : 0;
            return count;
        };
        for (int wait = 0; wait < 500 && partials() < 2; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(partials(), 2) << sig;
        kill(child, sig);
        int raw = 0;
        ASSERT_EQ(waitpid(child, &raw, 0), child);
        EXPECT_TRUE(WIFSIGNALED(raw)) << sig;
        EXPECT_EQ(WTERMSIG(raw), sig);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{"input.pgm"}) << sig;
    }
}

// Standard input that stays open holds the job in a read: before its first page, after a whole
// page while it waits for the next, or inside a page. The first SIGTERM or SIGINT (as timeout, a
// service manager or one Ctrl-C send) ends it at once, by that signal: a direct output keeps the
// whole pages already written, an output file is left unwritten and no temporary file stays.
TEST_F(CommandLine, TheFirstSignalEndsAJobWaitingOnStandardInput) {
    const std::string page = "P5 64 32 255\n" + std::string(64 * 32, '\x40');
    struct Case {
        const char* name;
        int sig;
        std::string sent;  // what the pipe delivers before the signal; it stays open after
        bool toStdout;     // the stream goes to standard output (a file here), or to -o out.prn
        size_t pages;      // whole pages standard output must hold after the signal
    };
    const Case cases[] = {
        {"before the first page", SIGTERM, "", true, 0},
        {"waiting for the next page", SIGTERM, page, true, 1},
        {"waiting for the next page, Ctrl-C", SIGINT, page, true, 1},
        {"waiting for the next page, into a file", SIGTERM, page, false, 0},
        {"inside the second page", SIGINT, page + page.substr(0, 700), true, 1},
    };
    bandjet::print::PrintMode mode;
    ASSERT_TRUE(bandjet::print::DescribeMode(2, &mode));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int s : {SIGINT, SIGTERM}) signal(s, SIG_DFL);
            if (chdir(dir_.c_str()) != 0) _exit(127);
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
            const int out = open("stdout.prn", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execl(BANDJET_CLI, "bandjet", "print", "-", "-o", c.toStdout ? "-" : "out.prn", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        ASSERT_EQ(write(input[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        // The job has taken what was sent once its first page is out (or, into a file, once the
        // temporary file is there); then it waits in a read.
        const auto written = [&] {
            std::error_code error;
            if (!c.toStdout) return fs::exists(dir_ / "stderr.txt") && Leftovers().size() == 3;
            return c.pages == 0 || fs::file_size(dir_ / "stdout.prn", error) > 0;
        };
        for (int wait = 0; wait < 500 && !written(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(child, c.sig);
        int raw = 0;
        pid_t done = 0;
        for (int wait = 0; wait < 200 && (done = waitpid(child, &raw, WNOHANG)) == 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(input[1]);
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
            ADD_FAILURE() << "the job did not end on the first signal";
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(raw));
        if (WIFSIGNALED(raw)) {
            EXPECT_EQ(WTERMSIG(raw), c.sig);
        }
        const std::string err = ReadFile(dir_ / "stderr.txt");
        EXPECT_NE(err.find("stopped by signal " + std::to_string(c.sig)), std::string::npos) << err;
        const std::string stream = ReadFile(dir_ / "stdout.prn");
        if (c.pages == 0) {
            EXPECT_EQ(stream.size(), 0u);
        } else {
            const bandjet::decode::DecodeResult decoded = bandjet::decode::DecodeStream(
                reinterpret_cast<const uint8_t*>(stream.data()), stream.size(),
                {.colorMode = mode.colorMode, .bitsPerPixel = mode.streamBitsPerPixel});
            EXPECT_FALSE(decoded.error);
            EXPECT_EQ(decoded.pages.size(), c.pages);
        }
        std::printf("[ stopped  ] %s: %s", c.name, err.c_str());
        fs::remove(dir_ / "stdout.prn");
        fs::remove(dir_ / "stderr.txt");
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// An output pipe without a reader holds the job in its opening; a signal still ends it.
TEST_F(CommandLine, AJobWaitingForItsOutputPipeCanBeInterrupted) {
    ASSERT_EQ(mkfifo((dir_ / "printer").c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        if (chdir(dir_.c_str()) != 0) _exit(127);
        execl(BANDJET_CLI, "bandjet", "print", "grey.pgm", "-o", "printer", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGTERM);
    int raw = 0;
    pid_t done = 0;
    for (int wait = 0; wait < 500 && (done = waitpid(child, &raw, WNOHANG)) == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &raw, 0);
        FAIL() << "the job did not end on SIGTERM";
    }
    EXPECT_TRUE(WIFSIGNALED(raw));
    EXPECT_EQ(WTERMSIG(raw), SIGTERM);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"printer"});
}

}  // namespace
