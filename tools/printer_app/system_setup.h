// The server's system: PAPPL's main loop hands the server's -o options to SetUpSystem, which
// makes the system safe by default (loopback only, authentication off loopback, file devices
// and output profiles only in folders the administrator names, private socket, state and spool)
// and registers what
// the application adds to PAPPL (its document filters among them).
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "printer_app/device_policy.h"
#include "printer_app/profile_folder.h"
#include "printer_app/server_lifetime.h"
#include "printer_app/state_file.h"

namespace bandjet::printer_app {

// What main() gives the system callback and the driver callback (PAPPL's callback data).
struct ServerSetup {
    std::string baseName;  // the program's name, as PAPPL's main loop names its files
    int driverCount = 0;
    pappl_pr_driver_t* drivers = nullptr;
    pappl_pr_driver_cb_t driverCallback = nullptr;
    DevicePolicy devicePolicy;
    ProfileFolder profiles;  // the output profiles offered, listed when the server starts
    std::string statePath;
    StateSaver state;
    ServerRun run;
    bool serverStarted = false;  // this process runs the server, so it removes its socket
    int jobThreads = 0;          // threads each job's line job runs on (job-threads; 0: the CPUs)
};

// Where PAPPL's main loop puts the server's socket for this user.
std::string ServerSocketPath(const std::string& baseName);

// The server options the application reads besides PAPPL's own.
inline constexpr const char* kFileDeviceFolderOption = "file-device-folder";
inline constexpr const char* kSocketGroupOption = "socket-group";
inline constexpr const char* kInsecureRemoteAdminOption = "insecure-remote-admin";
inline constexpr const char* kStopGraceOption = "stop-grace-seconds";
inline constexpr const char* kColourProfileFolderOption = "colour-profile-folder";
inline constexpr const char* kJobThreadsOption = "job-threads";

// PAPPL's system callback; data is the ServerSetup. Returns null, with the reason on stderr,
// when the options ask for something unsafe or impossible.
pappl_system_t* SetUpSystem(int optionCount, cups_option_t* options, void* data);

}  // namespace bandjet::printer_app
