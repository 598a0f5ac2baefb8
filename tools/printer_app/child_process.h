// A program run for a job (Ghostscript): started by an argument vector (never a shell) with its
// output and messages on pipes, watched for the job's cancel, ended by its process id.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

namespace bandjet::printer_app {

// The child writes its output on this descriptor: its standard output and error carry its
// messages, which some programs print to either.
inline constexpr int kChildOutputDescriptor = 3;

struct ChildProcess {
    pid_t pid = -1;
    int output = -1;    // its descriptor 3, read by the job
    int messages = -1;  // its standard output and error, read by the watch
};

// Starts argv[0] with standard input on /dev/null and no other descriptor of the server.
// Returns the reason it could not start, or "".
std::string StartChildProcess(const std::vector<std::string>& argv, ChildProcess* child);

// What the watch thread keeps of a child: its messages (the last few kilobytes) and whether it
// was ended because the job stopped.
struct ChildWatch {
    ChildProcess* child = nullptr;
    bool (*stopRequested)(void* context) = nullptr;  // polled every 100 ms
    void* context = nullptr;
    std::atomic<bool> abandoned{false};  // the job stopped reading early: end the child now
    std::atomic<bool> drained{false};    // the job read the whole output: the child ends by itself
    std::string messages;
    bool stopped = false;  // ended because stopRequested said so
};

// Runs until the child has closed its messages: collects them and sends SIGTERM once
// stopRequested says so, the job abandons the output, or 5 s after the job drained it; SIGKILL
// follows 5 s after SIGTERM.
void WatchChildProcess(ChildWatch& watch);

// Closes the pipes and reaps the child; returns its exit status, or -1 when a signal ended it.
int ReapChildProcess(ChildProcess& child);

}  // namespace bandjet::printer_app
