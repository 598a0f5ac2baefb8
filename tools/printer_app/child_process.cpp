// Starting, watching and reaping a program run for a job.
#include "printer_app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace bandjet::printer_app {
namespace {

constexpr size_t kKeptMessageBytes = 8192;
constexpr auto kGraceAfterTerm = std::chrono::seconds(5);  // also the grace after the output ends

void ClosePipe(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

std::string StartChildProcess(const std::vector<std::string>& argv, ChildProcess* child) {
    // Everything the child needs is made before the fork: after it, in a threaded server, only
    // async-signal-safe calls are allowed until exec.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int output[2] = {-1, -1};
    int messages[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(messages, O_CLOEXEC) != 0) {
        const std::string error = std::strerror(errno);
        for (int fd : {output[0], output[1], messages[0], messages[1]}) {
            if (fd >= 0) close(fd);
        }
        return "cannot make pipes: " + error;
    }
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = fork();
    if (pid == 0) {
        // Moved out of the way first, so that no target descriptor overwrites a pipe's end.
        const int out = fcntl(output[1], F_DUPFD, 10);
        const int said = fcntl(messages[1], F_DUPFD, 10);
        const int null = open("/dev/null", O_RDONLY);
        if (out < 0 || said < 0 || null < 0 || dup2(null, 0) < 0 || dup2(said, 1) < 0 || dup2(said, 2) < 0 ||
            dup2(out, kChildOutputDescriptor) < 0) {
            _exit(126);
        }
        // Listening sockets, devices and spool files stay the server's.
        close_range(kChildOutputDescriptor + 1, ~0U, 0);
        // The server's threads block or ignore signals the child must obey.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    const int forkError = errno;
    close(output[1]);
    close(messages[1]);
    if (pid < 0) {
        close(output[0]);
        close(messages[0]);
        return std::string("cannot start ") + argv[0] + ": " + std::strerror(forkError);
    }
    child->pid = pid;
    child->output = output[0];
    child->messages = messages[0];
    return {};
}

void WatchChildProcess(ChildWatch& watch) {
    using Clock = std::chrono::steady_clock;
    ChildProcess& child = *watch.child;
    bool termSent = false;
    bool killSent = false;
    Clock::time_point termTime;
    Clock::time_point drainedTime;
    bool drainSeen = false;
    char buffer[4096];
    while (child.messages >= 0) {
        pollfd entry = {child.messages, POLLIN, 0};
        if (poll(&entry, 1, 100) > 0) {
            const ssize_t got = read(child.messages, buffer, sizeof buffer);
            if (got > 0) {
                watch.messages.append(buffer, static_cast<size_t>(got));
                if (watch.messages.size() > kKeptMessageBytes) {
                    watch.messages.erase(0, watch.messages.size() - kKeptMessageBytes);
                }
            } else if (got == 0 || errno != EINTR) {
                break;  // the child has ended (or closed its messages)
            }
        }
        const bool stop = watch.stopRequested != nullptr && watch.stopRequested(watch.context);
        if (!drainSeen && watch.drained.load()) {
            drainSeen = true;
            drainedTime = Clock::now();
        }
        const bool lingering = drainSeen && Clock::now() - drainedTime > kGraceAfterTerm;
        if (!termSent && (stop || watch.abandoned.load() || lingering)) {
            // The child is not reaped before this thread ends, so its id is still its own.
            if (stop) watch.stopped = true;
            kill(child.pid, SIGTERM);
            termSent = true;
            termTime = Clock::now();
        } else if (termSent && !killSent && Clock::now() - termTime > kGraceAfterTerm) {
            kill(child.pid, SIGKILL);
            killSent = true;
        }
    }
}

int ReapChildProcess(ChildProcess& child) {
    ClosePipe(&child.output);
    ClosePipe(&child.messages);
    if (child.pid <= 0) return -1;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bandjet::printer_app
