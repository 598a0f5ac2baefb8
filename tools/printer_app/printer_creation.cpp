// The device check where printers are made.
#include "printer_app/printer_creation.h"

#include <string>

#include "printer_app/system_setup.h"

namespace bandjet::printer_app {

// CheckDeviceUri answers with the reason for a refusal, so an empty string means allowed.
// FillDriverData asks here before it fills anything in, and a false result makes it fail.
bool DeviceAllowed(pappl_system_t* system, const ServerSetup* setup, const char* deviceUri) {
    const DevicePolicy none;
    const std::string reason = CheckDeviceUri(setup != nullptr ? setup->devicePolicy : none, deviceUri);
    if (reason.empty()) return true;
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Device %s refused: %s.", deviceUri != nullptr ? deviceUri : "(none)",
             reason.c_str());
    return false;
}

}  // namespace bandjet::printer_app
