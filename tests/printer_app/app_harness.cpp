// Process handling for the printer application's tests; see app_harness.h.
#include "app_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "scratch_folder.h"

namespace bandjet::printer_app_test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the printer application and helper tools as child processes and talks to them over TCP, if
// wanted inside a network namespace. Spawn starts every child; RunProgram adds waiting, a time
// limit and collected output, while AppServer keeps one long-running server whose pid, port and
// folder its other methods use. Start must succeed before commands are sent, and the subcommands
// run through RunProgram with the server's own environment. EndTestServer stops the server and
// then either removes its folder or prints its logs.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Moves only the calling thread. It takes a C string and allocates nothing, so the child in Spawn
// can call it between fork and exec.
bool EnterNamespacePath(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
    return entered;
}

// Builds a string and so may allocate, which is why the child in Spawn uses EnterNamespacePath
// with a path made before the fork.
bool EnterNamespace(const std::string& netns) {
    return EnterNamespacePath(("/run/netns/" + netns).c_str());
}

// The process's environment with the given entries added or put in place of those of the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so that HOME= does not match an added HOMEPAGE= entry.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : extra) replaced = replaced || added.compare(0, name.size(), name) == 0;
        if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// Forks a child with the extra environment and the given descriptors for its output. The tests
// fork from many threads at once, so everything the child needs is made before the fork and the
// child calls only what is safe between fork and exec: a lock another thread held at the fork
// (the environment's, say) would otherwise hang the child before the program ever ran.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, int outFd,
            long fileSizeLimit = 0, const std::string& netns = {}) {
    std::vector<std::string> environmentEntries = MergedEnvironment(environment);
    // The pointers lead into the strings of argv and environmentEntries, so neither vector may
    // change from here until the exec.
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> envp = CStrings(environmentEntries);
    const std::string netnsPath = netns.empty() ? std::string() : "/run/netns/" + netns;
    const rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when the fork failed.
    if (pid != 0) return pid;
    // The child never returns into the test, whatever fails before the program runs.
    if (!netnsPath.empty() && !EnterNamespacePath(netnsPath.c_str())) _exit(126);
    if (fileSizeLimit > 0) {
        // Writes past the limit fail with EFBIG instead of ending the process.
        setrlimit(RLIMIT_FSIZE, &limit);
        // An ignored signal stays ignored across exec, so the started program inherits this.
        signal(SIGXFSZ, SIG_IGN);
    }
    // With an empty standard input, a program that tries to read gets end of file instead of
    // waiting on the terminal.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // The copies made by dup2 lack the close-on-exec flag, so outputs 1 and 2 survive the exec
    // while a pipe's original descriptors close.
    dup2(outFd, 1);
    dup2(outFd, 2);
    // The program is looked up in PATH, which lets callers name tools such as gs and ip without a
    // folder.
    execvpe(args[0], args.data(), envp.data());
    // Reached only when the exec failed. RunProgram reports it as status 127, apart from the 126
    // of a namespace that could not be entered.
    _exit(127);
}

// Where a process is waiting in the kernel, for a message about a program that did not end.
std::string WaitingIn(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string channel;
    std::getline(in, channel);
    return channel.empty() ? std::string("unknown") : channel;
}

// The address of a port on this host.
sockaddr_in Loopback(int port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket made inside the namespace; the thread returns to its own namespace after.
int SocketIn(const std::string& netns) {
    if (netns.empty()) return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Namespaces belong to threads, so the way back is taken from this thread's own entry and not
    // from the process's.
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && EnterNamespace(netns)) {
        // A socket stays in the namespace it was made in, so it keeps working there after the
        // thread has gone back.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setns(own, CLONE_NEWNET);
    }
    if (own >= 0) close(own);
    return fd;
}

bool PortAccepts(const std::string& netns, int port) {
    const int fd = ConnectIn(netns, "127.0.0.1", port);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

bool PortFree(const std::string& netns, int port) {
    const int fd = SocketIn(netns);
    sockaddr_in address = Loopback(port);
    // Binding fails when the port is in use, and also when no socket could be made. The port is
    // given up again on close, so another process can still take it before the server does; Start
    // copes by trying again.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

}  // namespace

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              double timeoutSeconds, const std::string& netns) {
    RunResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    const pid_t pid = Spawn(argv, environment, fds[1], 0, netns);
    // The child holds its own copy of the write end. If this one stayed open, the read end would
    // never report end of file.
    close(fds[1]);
    const auto start = Clock::now();
    char buffer[4096];
    bool open = true;
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (open) {
            pollfd entry = {fds[0], POLLIN, 0};
            // Waits at most 50 ms, so that the exit and the time limit are still checked while the
            // program prints nothing.
            if (poll(&entry, 1, 50) > 0) {
                const ssize_t got = read(fds[0], buffer, sizeof buffer);
                if (got > 0) result.output.append(buffer, static_cast<size_t>(got));
                else open = false;
            }
        } else {
            // After end of file poll would return at once, and the loop would spin until the
            // program ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited && SecondsSince(start) > timeoutSeconds) {
            // Must be read before the kill, while the process still hangs where it got stuck.
            const std::string waiting = WaitingIn(pid);
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie is left. The status in the result stays as
            // it was, as no exit status was given.
            waitpid(pid, &status, 0);
            result.output += "\n(timed out after " + std::to_string(timeoutSeconds) + " s, waiting in " + waiting + ")";
            close(fds[0]);
            return result;
        }
    }
    // Whatever is left in the pipe after the exit.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // The pipe no longer blocks here: a process the program left behind may hold the write end
    // open, and a blocking read would wait for it.
    ssize_t got = 0;
    while (open && (got = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    // A program ended by a signal has no exit status and yields -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& DocumentFolder() {
    // Made at the first call and shared by the whole process; a local static is initialised once
    // even when threads race to it.
    static const testing::ScratchFolder folder("bandjet-app-documents");
    static const std::string path = folder.Folder().string();
    return path;
}

std::string MakeWithGhostscript(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("-sOutputFile=" + output);
    // The input comes last because gs takes its arguments in order, and options count only for the
    // files after them.
    argv.push_back(std::string(BANDJET_TEST_DATA) + "/two_pages.ps");
    const RunResult made = RunProgram(argv, {}, 60);
    return made.status == 0 ? std::string() : "gs could not make " + output + ": " + made.output;
}

std::string ReadFileText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::string NetworkPair::Create() {
    if (geteuid() != 0) return "network namespaces need root";
    // The pid keeps test processes that run at the same time from using the same names.
    const std::string tag = std::to_string(getpid());
    // Both names are set before anything is made, so the destructor also clears up after a Create
    // that failed halfway.
    server = "bjs" + tag;
    client = "bjc" + tag;
    // Linux allows 15 characters in an interface name; with a pid of seven digits this comes to
    // 11.
    const std::string serverLink = "bjs" + tag + "v";
    const std::string clientLink = "bjc" + tag + "v";
    // The order matters: both namespaces must exist before the veth pair is made across them, and
    // the links before they get addresses. A /30 network has exactly two host addresses, one for
    // each end.
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "netns", "add", server},
        {"ip", "netns", "add", client},
        {"ip", "link", "add", serverLink, "netns", server, "type", "veth", "peer", "name", clientLink, "netns", client},
        {"ip", "-n", server, "addr", "add", serverAddress + "/30", "dev", serverLink},
        {"ip", "-n", client, "addr", "add", clientAddress + "/30", "dev", clientLink},
        {"ip", "-n", server, "link", "set", serverLink, "up"},
        {"ip", "-n", client, "link", "set", clientLink, "up"},
        {"ip", "-n", server, "link", "set", "lo", "up"},
        {"ip", "-n", client, "link", "set", "lo", "up"},
    };
    for (const std::vector<std::string>& step : steps) {
        const RunResult done = RunProgram(step, {}, 20);
        if (done.status != 0) return "cannot make the test's network namespaces: " + done.output;
    }
    // The link is up once the server's side answers from the client's.
    for (int i = 0; i < 100; ++i) {
        const int fd = ConnectIn(client, serverAddress, 9);
        if (fd >= 0) close(fd);
        // Nothing needs to listen on the port: a refusal is also an answer from the other side.
        // This relies on ConnectIn keeping the errno of the failed connect.
        if (fd >= 0 || errno == ECONNREFUSED) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the test's veth pair did not come up";
}

NetworkPair::~NetworkPair() {
    // Deleting a namespace takes its end of the veth pair along, and with it the other end. The
    // names are empty if Create gave up for lack of root.
    if (!server.empty()) RunProgram({"ip", "netns", "del", server}, {}, 20);
    if (!client.empty()) RunProgram({"ip", "netns", "del", client}, {}, 20);
}

int ConnectIn(const std::string& netns, const std::string& address, int port) {
    const int fd = SocketIn(netns);
    if (fd < 0) return -1;
    const timeval timeout = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // On Linux the send timeout also limits connect, so an address that never answers costs 10 s
    // at most.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    // The address must be a dotted IPv4 number, as no names are resolved here.
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        // close may overwrite errno, and NetworkPair::Create tells a refusal from other failures
        // by it.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string HttpExchange(const std::string& netns, const std::string& address, int port, const std::string& request) {
    const int fd = ConnectIn(netns, address, port);
    std::string response;
    if (fd < 0) return response;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        // The response ends where its Content-Length says (the server may keep the connection),
        // else when the server closes it.
        char buffer[4096];
        ssize_t got = 0;
        size_t end = std::string::npos;
        while (end == std::string::npos || response.size() < end) {
            // End of file, an error and the 10 s receive timeout all end the loop; what has
            // arrived by then is returned.
            if ((got = read(fd, buffer, sizeof buffer)) <= 0) break;
            response.append(buffer, static_cast<size_t>(got));
            const size_t headers = response.find("\r\n\r\n");
            if (end == std::string::npos && headers != std::string::npos) {
                std::string head = response.substr(0, headers);
                // Header names may come in any case, so the search runs on a copy in lower case.
                for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const size_t length = head.find("\r\ncontent-length:");
                // The 4 skips the blank line after the headers and the 17 is the length of the
                // text searched for. With headers ending at 100 and a length of 50, the response
                // is complete at 154 bytes.
                if (length != std::string::npos) end = headers + 4 + std::strtoul(head.c_str() + length + 17, nullptr, 10);
            }
        }
    }
    close(fd);
    return response;
}

int HttpStatus(const std::string& response) {
    // In "HTTP/1.1 200 OK" the status starts at offset 9. Anything too short or without the
    // prefix, such as the empty response of a failed connect, gives 0.
    return response.compare(0, 5, "HTTP/") == 0 && response.size() > 12 ? std::atoi(response.c_str() + 9) : 0;
}

std::string HttpGet(int port, const std::string& path) {
    return HttpExchange({}, "127.0.0.1", port,
                        "GET " + path + " HTTP/1.0\r\nHost: localhost:" + std::to_string(port) +
                            "\r\nConnection: close\r\n\r\n");
}

std::string AppServer::Prepare() {
    // A second Start keeps the folder of the first, so a restarted server finds its earlier files.
    if (!folder.empty()) return {};
    if (std::string error = testing::MakeScratchFolder("bandjet-printer-app", &folder); !error.empty()) return error;
    mkdir((folder + "/spool").c_str(), 0700);
    // Home, configuration and temporary folders all lie in the scratch folder. Command passes the
    // same environment, so the subcommands look in the same places as the server.
    environment = {"SNAP_COMMON=" + folder, "HOME=" + folder, "XDG_CONFIG_HOME=" + folder,
                   "TMPDIR=" + folder,
                   // Nobody serves this bus, so DNS-SD only logs that it is unavailable.
                   "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + folder + "/no-bus",
                   // In a sanitizer build, what PAPPL keeps until exit is not the application's leak.
                   std::string("LSAN_OPTIONS=suppressions=") + BANDJET_TEST_DATA + "/leak_suppressions.txt:print_suppressions=0"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    return {};
}

std::vector<std::string> AppServer::ServerArguments() const {
    std::vector<std::string> arguments = {BANDJET_PRINTER_APP, "server", "-o", "server-port=" + std::to_string(port),
                                          "-o", "server-hostname=localhost", "-o", "spool-directory=" + folder + "/spool",
                                          "-o", "log-file=" + folder + "/server.log", "-o", "log-level=debug"};
    bool serverOptions = false;
    // rfind with position 0 tests only the start of the option. A test that gives its own
    // server-options replaces the default below instead of adding to it.
    for (const std::string& option : extraOptions) serverOptions = serverOptions || option.rfind("server-options=", 0) == 0;
    if (!serverOptions) arguments.insert(arguments.end(), {"-o", "server-options=no-tls"});
    if (!listenHostname.empty()) arguments.insert(arguments.end(), {"-o", "listen-hostname=" + listenHostname});
    if (!fileDeviceFolder.empty()) {
        // "*" stands for the scratch folder, whose path a test does not know before Prepare has
        // run.
        arguments.insert(arguments.end(), {"-o", "file-device-folder=" + (fileDeviceFolder == "*" ? folder : fileDeviceFolder)});
    }
    for (const std::string& option : extraOptions) arguments.insert(arguments.end(), {"-o", option});
    return arguments;
}

std::string AppServer::Start() {
    if (const std::string error = Prepare(); !error.empty()) return error;
    // Pid and clock together give test processes started at the same moment different ports to
    // try.
    std::mt19937 random(static_cast<unsigned>(getpid()) ^
                        static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    // Other servers may run on this machine: a port that is taken makes the server exit, and the
    // next try takes another.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Ports run from 20000 to 59999. One found taken uses up one of the eight attempts.
        port = 20000 + static_cast<int>(random() % 40000);
        if (!PortFree(netns, port)) continue;
        // Appending keeps the output of earlier attempts and of earlier starts in the same folder.
        const int log = open((folder + "/server-output.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid = Spawn(ServerArguments(), environment, log, fileSizeLimit, netns);
        close(log);
        const auto start = Clock::now();
        while (SecondsSince(start) < 15) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // The child has been reaped, so its pid may be given to another process and must
                // not be signalled any more. The break leads to the next attempt.
                pid = -1;
                break;
            }
            if (PortAccepts(netns, port)) {
                // The server opens its socket file a moment after its port: one reached by the
                // socket is ready once the file is there too (looked for 2 s at most).
                const std::string socketFile = folder + "/bandjet-printer-app.sock";
                const auto opened = Clock::now();
                while (viaSocket && access(socketFile.c_str(), F_OK) != 0 && SecondsSince(opened) < 2) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Still running after 15 s without accepting a connection: end it before another port is
        // tried.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    return "the server did not start; see " + folder + "/server.log";
}

bool AppServer::Running() const {
    // A server that died stays a zombie until it is waited for: look without reaping it.
    siginfo_t info = {};
    // With WNOHANG, waitid also returns 0 when the child has not ended, and then si_pid stays 0.
    // WNOWAIT leaves the exit status for the waitpid in Stop.
    return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool AppServer::Stop() {
    // True means that the server had to be killed; with no server to stop, the answer is false.
    if (pid <= 0) return false;
    // The result is not looked at, since what counts is whether the process ends within the loop
    // below.
    Command({"shutdown"}, 15);
    const auto start = Clock::now();
    int status = 0;
    bool killed = false;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        // The main loop notices the shutdown when it next wakes; a connection wakes it.
        PortAccepts(netns, port);
        if (SecondsSince(start) > 10) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Makes Running return false and a second Stop do nothing.
    pid = -1;
    return killed;
}

RunResult AppServer::Command(const std::vector<std::string>& arguments, double timeoutSeconds) const {
    // The server is named by its URI: a subcommand that finds no server at its default address
    // would start a private one of its own, which outlives the test.
    // A printer's own subcommands take the printer's URI, "add" the server's.
    // Through the socket, the server's own and the test's environment name the same path.
    std::string uri = "ipp://localhost:" + std::to_string(port);
    // Starts after the subcommand and stops one short of the end, so that -d has a value after it.
    for (size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-d" && arguments[0] != "add") uri = PrinterUri(arguments[i + 1]);
    }
    // The first argument must be the subcommand; at(0) throws on an empty list.
    std::vector<std::string> argv = {BANDJET_PRINTER_APP, arguments.at(0)};
    // The URI goes between the subcommand and its remaining arguments. Without it the program
    // looks for the server's socket itself.
    if (!viaSocket) argv.insert(argv.end(), {"-u", uri});
    argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    return RunProgram(argv, environment, timeoutSeconds, netns);
}

std::string AppServer::PrinterUri(const std::string& printer) const {
    return "ipp://localhost:" + std::to_string(port) + "/ipp/print/" + printer;
}

std::string AppServer::AddPrinter(const std::string& printer, const std::string& driver,
                                  const std::string& devicePath) const {
    const RunResult added = Command({"add", "-d", printer, "-m", driver, "-v", "file://" + devicePath});
    return added.status == 0 ? std::string() : "add " + printer + ": " + added.output;
}

int AppServer::Submit(const std::string& printer, const std::string& file,
                      const std::vector<std::string>& options, std::string* error) const {
    std::vector<std::string> arguments = {"submit", "-d", printer};
    for (const std::string& option : options) {
        arguments.push_back("-o");
        arguments.push_back(option);
    }
    arguments.push_back(file);
    const RunResult submitted = Command(arguments);
    // "submit" prints the new job's id last.
    const size_t end = submitted.output.find_last_of("0123456789");
    // The error text is written only on this path, so the caller should check for -1 first.
    if (submitted.status != 0 || end == std::string::npos) {
        *error = submitted.output;
        return -1;
    }
    // Cuts out the last run of digits: in "office-12" the search stops at the dash and atoi reads
    // 12. Without any character before the digits, reading starts at 0.
    const size_t start = submitted.output.find_last_not_of("0123456789", end);
    return std::atoi(submitted.output.c_str() + (start == std::string::npos ? 0 : start + 1));
}

std::string AppServer::JobState(const std::string& printer, int job) const {
    const RunResult listed = Command({"jobs", "-d", printer});
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int id = 0;
        std::string state;
        // Headings and other lines that do not start with a number fail the first read and are
        // passed over. state[0] exists because a successful read of a word is never empty.
        if (words >> id >> state && id == job && std::isalpha(static_cast<unsigned char>(state[0]))) return state;
    }
    return {};
}

void EndTestServer(AppServer& server, bool failed) {
    // Stop comes first, so the server no longer writes while its folder is removed or its logs are
    // read. A forced kill counts as a test failure and thereby keeps the folder.
    EXPECT_FALSE(server.Stop()) << "the server did not end on 'shutdown'";
    if (!failed && !::testing::Test::HasFailure()) {
        std::filesystem::remove_all(server.folder);
        return;
    }
    const std::vector<uint8_t> log = ReadFileBytes(server.folder + "/server.log");
    // Only the tail is printed: of a log of 10000 bytes, the bytes from 4000 on. The length is
    // passed to printf because the bytes have no terminating null.
    const size_t keep = std::min<size_t>(log.size(), 6000);
    std::fprintf(stderr, "--- end of the server log ---\n%.*s\n", static_cast<int>(keep),
                 reinterpret_cast<const char*>(log.data() + log.size() - keep));
    const std::vector<uint8_t> output = ReadFileBytes(server.folder + "/server-output.txt");
    std::fprintf(stderr, "--- server output ---\n%.*s\n", static_cast<int>(output.size()),
                 reinterpret_cast<const char*>(output.data()));
}

void ServerFixture::SetUp() {
    started = Clock::now();
    // A fatal failure here makes GoogleTest skip the test body but still call TearDown, where Stop
    // finds no process and the logs are printed.
    ASSERT_EQ(server.Start(), "");
}

void ServerFixture::TearDown() {
    EndTestServer(server, HasFailure());
    std::printf("[ time     ] %.1f s\n", SecondsSince(started));
}

std::string ServerFixture::FilePrinter(const std::string& name, const std::string& driver) {
    const std::string path = Path(name + ".prn");
    // Creates the file or empties an existing one, so that no earlier bytes can be taken for this
    // printer's output.
    std::fclose(std::fopen(path.c_str(), "wb"));
    EXPECT_EQ(server.AddPrinter(name, driver, path), "");
    return path;
}

std::string AppServer::WaitForJob(const std::string& printer, int job, double timeoutSeconds) const {
    const auto start = Clock::now();
    // Each round runs a whole "jobs" command, so the wait can overrun the limit by the length of
    // the last one. An empty result means that the job reached no final state in time.
    while (SecondsSince(start) < timeoutSeconds) {
        const std::string state = JobState(printer, job);
        if (state == "completed" || state == "canceled" || state == "aborted") return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

}  // namespace bandjet::printer_app_test
