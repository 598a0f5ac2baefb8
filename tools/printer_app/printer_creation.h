// Where a printer is made (Create-Printer, the add-printer page, the saved state), its device URI
// is held against the device policy first.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

struct ServerSetup;

// Whether a printer may be made with the device URI; the reason for a refusal goes to the log.
// Without a setup (no server options) file devices are off.
bool DeviceAllowed(pappl_system_t* system, const ServerSetup* setup, const char* deviceUri);

// PAPPL operation callback, run before PAPPL's own handling of a system operation; data is the
// ServerSetup. It answers a Create-Printer whose device the policy refuses with the reason, and
// makes an allowed file that does not exist yet, so PAPPL's own check finds it. Only an
// authorized request gets that far; PAPPL answers the others itself.
bool CheckCreatePrinter(pappl_client_t* client, void* data);

}  // namespace bandjet::printer_app
