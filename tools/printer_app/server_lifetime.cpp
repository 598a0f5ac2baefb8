// The stop thread and its deadline. PAPPL on its own waits up to 60 s for active jobs (pending
// ones included) and never for a job that hangs holding a lock; here a stop request gives jobs a
// grace period, then cancels them (the raster callbacks end the page in print at the next line),
// and then ends the process. The state file is never cut by this: it is only ever replaced whole.
#include "printer_app/server_lifetime.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "print/elapsed_seconds.h"

namespace bandjet::printer_app {
namespace {

using Clock = std::chrono::steady_clock;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// A connection to the socket wakes PAPPL's loop out of its poll.
void WakeLoop(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    close(fd);
}

void CancelPrinterJobs(pappl_printer_t* printer, void*) { papplPrinterCancelAllJobs(printer); }

void StopThread(ServerRun* run) {
    const sigset_t set = StopSignals();
    const timespec tick = {0, 200 * 1000 * 1000};
    while (!run->stopRequested.load()) {
        const int signal = sigtimedwait(&set, nullptr, &tick);
        if (signal == SIGTERM || signal == SIGINT) {
            papplLog(run->system, PAPPL_LOGLEVEL_INFO, "Stopping on signal %d.", signal);
            run->stopRequested = true;
        } else if (run->state != nullptr && run->state->pending && papplSystemIsRunning(run->system)) {
            SavePendingState(run->system, *run->state);
        }
    }
    papplSystemShutdown(run->system);
    WakeLoop(run->socketPath);

    const auto start = Clock::now();
    bool cancelled = false;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double waited = print::ElapsedSeconds(start);
        if (!cancelled && waited >= run->graceSeconds) {
            // Cancelling takes the printers' locks; a thread of its own keeps a lock held by a
            // stuck job from holding up the deadline.
            papplLog(run->system, PAPPL_LOGLEVEL_WARN, "Jobs still active %d s after the stop request: cancelling them.",
                     run->graceSeconds);
            std::thread([system = run->system] { papplSystemIteratePrinters(system, CancelPrinterJobs, nullptr); })
                .detach();
            cancelled = true;
        }
        if (waited >= run->graceSeconds + run->cancelSeconds) {
            papplLog(run->system, PAPPL_LOGLEVEL_ERROR, "The server did not end %d s after the stop request: ending it now.",
                     run->graceSeconds + run->cancelSeconds);
            RemoveSocket(run->socketPath);
            _exit(0);
        }
    }
}

}  // namespace

bool StartStopThread(ServerRun& run) {
    const sigset_t set = StopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    try {
        std::thread(StopThread, &run).detach();
    } catch (...) {
        return false;
    }
    return true;
}

bool ServerTick(pappl_system_t* system, void* data) {
    auto* run = static_cast<ServerRun*>(data);
    if (!run->socketFixed) {
        // The socket is born 0700 (private_socket.cpp); a group the administrator named is let in
        // once it exists.
        run->socketFixed = true;
        struct stat info = {};
        if (run->socketGroup != static_cast<gid_t>(-1) && lstat(run->socketPath.c_str(), &info) == 0 &&
            S_ISSOCK(info.st_mode)) {
            if (chown(run->socketPath.c_str(), static_cast<uid_t>(-1), run->socketGroup) != 0 ||
                chmod(run->socketPath.c_str(), run->socketMode) != 0) {
                papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot give the socket %s to its group: %s", run->socketPath.c_str(),
                         std::strerror(errno));
            }
        }
    }
    if (papplSystemIsShutdown(system)) run->stopRequested = true;
    return true;
}

void RemoveSocket(const std::string& path) {
    struct stat info = {};
    if (!path.empty() && lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
}

}  // namespace bandjet::printer_app
