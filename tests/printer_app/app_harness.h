// Runs bandjet-printer-app in a test: its own folder for state, spool, log and output, a free
// loopback port, every wait bounded, and the server stopped at the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::printer_app_test {

// Seconds on the steady clock since start.
double SecondsSince(std::chrono::steady_clock::time_point start);

struct RunResult {
    int status = -1;  // exit status, or -1 when the program timed out or died by a signal
    std::string output;  // standard output and standard error together
};

// Runs a program with the given extra environment and waits at most timeoutSeconds; with a
// network namespace named, the program runs inside it.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              double timeoutSeconds, const std::string& netns = {});

// Two network namespaces of the test's own joined by a veth pair: the server's and a client's,
// with link-local addresses that lead nowhere else. PAPPL counts every 127.x address as local,
// so a remote client can only be tested from another namespace. Needs root.
struct NetworkPair {
    std::string server;
    std::string client;
    std::string serverAddress = "169.254.77.1";
    std::string clientAddress = "169.254.77.2";

    // Makes both namespaces; returns "" or why they cannot be made.
    std::string Create();
    ~NetworkPair();
};

// A TCP connection to address:port made inside the namespace ("" for this one), or -1.
int ConnectIn(const std::string& netns, const std::string& address, int port);

// Sends a whole HTTP request and returns the whole response, or "" (bounded by timeouts).
std::string HttpExchange(const std::string& netns, const std::string& address, int port, const std::string& request);

// The status code of an HTTP response, or 0.
int HttpStatus(const std::string& response);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);

// The folder of this test program's documents, made when first asked for and removed when the
// program ends.
const std::string& DocumentFolder();

// Makes output from the suite's two test pages (two_pages.ps) with Ghostscript and the device
// arguments given (device, resolution, pages); returns "" or why it could not.
std::string MakeWithGhostscript(const std::vector<std::string>& arguments, const std::string& output);

// The whole HTTP response to a GET of path on the loopback port, or "" (bounded by timeouts).
std::string HttpGet(int port, const std::string& path);

struct AppServer {
    std::string folder;   // everything of this server lives here
    int port = 0;
    pid_t pid = -1;
    long fileSizeLimit = 0;  // when set, no file the server writes may grow past it: a full disk
    std::vector<std::string> extraEnvironment;  // added to the server's environment (PATH=..., say)
    std::vector<std::string> environment;
    std::string netns;                          // the server runs inside this namespace when set
    std::string listenHostname = "127.0.0.1";   // "" leaves the application's default
    std::string fileDeviceFolder = "*";         // "*": the server's folder; "": file devices off
    std::vector<std::string> extraOptions;      // more server -o options
    bool viaSocket = false;                     // subcommands reach the server by its socket

    // Makes the server's folder and environment (Start does it when not done yet).
    std::string Prepare();
    // The server command line for the port.
    std::vector<std::string> ServerArguments() const;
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

// Ends a test's server: it must stop on "shutdown". After a failed test the end of its log and its
// output are shown and its folder is kept to read; otherwise the folder is removed.
void EndTestServer(AppServer& server, bool failed);

// A test with a server of its own, started before the test and ended with EndTestServer after it.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A printer whose device is a fresh empty file in the server's folder; returns the file's path.
    std::string FilePrinter(const std::string& name, const std::string& driver);
    std::string Path(const std::string& name) const { return server.folder + "/" + name; }

    std::chrono::steady_clock::time_point started;
    AppServer server;
};

}  // namespace bandjet::printer_app_test
