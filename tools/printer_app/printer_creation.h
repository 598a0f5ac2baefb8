// Where a printer is made (Create-Printer, the add-printer page, the saved state), its device URI
// is held against the device policy first.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

struct ServerSetup;

// Whether a printer may be made with the device URI; the reason for a refusal goes to the log.
// Without a setup (no server options) file devices are off.
bool DeviceAllowed(pappl_system_t* system, const ServerSetup* setup, const char* deviceUri);

}  // namespace bandjet::printer_app
