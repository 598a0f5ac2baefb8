// Runs bandjet-printer-app in a test: its own folder for state, spool, log and output, a free
// loopback port, every wait bounded, and the server stopped at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::printer_app_test {

struct RunResult {
    int status = -1;  // exit status, or -1 when the program timed out or died by a signal
    std::string output;  // standard output and standard error together
};

// Runs a program with the given extra environment and waits at most timeoutSeconds.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              double timeoutSeconds);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The whole HTTP response to a GET of path on the loopback port, or "" (bounded by timeouts).
std::string HttpGet(int port, const std::string& path);

struct AppServer {
    std::string folder;   // everything of this server lives here
    int port = 0;
    pid_t pid = -1;
    long fileSizeLimit = 0;  // when set, no file the server writes may grow past it: a full disk
    std::vector<std::string> extraEnvironment;  // added to the server's environment (PATH=..., say)
    std::vector<std::string> environment;

    // Starts the server; returns an error message or "".
    std::string Start();
    // Stops it with the "shutdown" subcommand, and by its process id if that does not end it.
    // Returns true when the server had to be killed.
    bool Stop();
    bool Running() const;

    // Runs a subcommand of the application against this server.
    RunResult Command(const std::vector<std::string>& arguments, double timeoutSeconds = 30) const;
    std::string PrinterUri(const std::string& printer) const;

    // Adds a printer with the driver; its device is the file or FIFO at devicePath.
    std::string AddPrinter(const std::string& printer, const std::string& driver,
                           const std::string& devicePath) const;
    // Submits a file and returns the job id, or -1 with the output in *error.
    int Submit(const std::string& printer, const std::string& file,
               const std::vector<std::string>& options, std::string* error) const;
    // Waits until the job has ended and returns its state word ("completed", "canceled",
    // "aborted"), or "" when it did not end in time.
    std::string WaitForJob(const std::string& printer, int job, double timeoutSeconds = 60) const;
    // The state word of a job as "jobs" lists it, or "".
    std::string JobState(const std::string& printer, int job) const;
};

}  // namespace bandjet::printer_app_test
