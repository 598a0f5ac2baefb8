// How the server ends: a stop request (SIGTERM, SIGINT or the "shutdown" subcommand) ends it
// within a bounded time even when a job is stuck, and its socket file goes with it.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <atomic>
#include <string>

#include "printer_app/state_file.h"

namespace bandjet::printer_app {

struct ServerRun {
    pappl_system_t* system = nullptr;
    StateSaver* state = nullptr;  // a save the printers' jobs held back is made by the stop thread
    std::string socketPath;
    mode_t socketMode = 0700;
    gid_t socketGroup = static_cast<gid_t>(-1);  // -1: the server's own group
    int graceSeconds = 5;   // jobs in print may end by themselves this long after a stop request
    int cancelSeconds = 3;  // then they are cancelled, which ends the page in print, and this
                            // long after that the process ends whatever is left
    std::atomic<bool> stopRequested{false};
    bool socketFixed = false;
};

// Blocks SIGTERM and SIGINT in this thread and every thread started after it, and starts the
// thread that takes them. Returns false when the thread could not be started.
bool StartStopThread(ServerRun& run);

// PAPPL timer callback, run once a second: it wakes PAPPL's loop so a shutdown request is seen
// at once, lets the socket's group in the first time, and notes a shutdown asked for over IPP.
bool ServerTick(pappl_system_t* system, void* run);

// Removes the server's socket file, if it is one.
void RemoveSocket(const std::string& path);

}  // namespace bandjet::printer_app
