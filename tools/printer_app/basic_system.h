// The application's system: PAPPL's own default system, made by the application so that the job
// input can be added before it runs.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// papplMainloop's system callback. Takes the server options PAPPL's default system takes
// (log-level, log-file, server-options, server-port, server-hostname, listen-hostname,
// spool-directory, admin-group, auth-service, private-server).
pappl_system_t* MakeSystem(int optionCount, cups_option_t* options, void* data);

}  // namespace bandjet::printer_app
