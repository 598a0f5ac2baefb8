// The printer application's system: PAPPL's usual server, with the document filters added before
// it runs.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// The main loop's system callback. Takes the server options PAPPL's own server takes (log-file,
// log-level, server-options, server-port, server-hostname, listen-hostname, spool-directory,
// admin-group, auth-service, private-server); returns null on a bad option.
pappl_system_t* CreateAppSystem(int optionCount, cups_option_t* options, void* data);

}  // namespace bandjet::printer_app
