// The device check where printers are made.
#include "printer_app/printer_creation.h"

#include <string>

#include "printer_app/system_setup.h"

namespace bandjet::printer_app {

bool DeviceAllowed(pappl_system_t* system, const ServerSetup* setup, const char* deviceUri) {
    const DevicePolicy none;
    const std::string reason = CheckDeviceUri(setup != nullptr ? setup->devicePolicy : none, deviceUri);
    if (reason.empty()) return true;
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Device %s refused: %s.", deviceUri != nullptr ? deviceUri : "(none)",
             reason.c_str());
    return false;
}

bool CheckCreatePrinter(pappl_client_t* client, void* data) {
    if (papplClientGetOperation(client) != IPP_OP_CREATE_PRINTER) return false;
    if (papplClientIsAuthorized(client) != HTTP_STATUS_CONTINUE) return false;
    ipp_attribute_t* attribute = ippFindAttribute(papplClientGetRequest(client), "smi55357-device-uri", IPP_TAG_URI);
    const char* uri = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
    if (uri == nullptr) return false;
    const auto& setup = *static_cast<const ServerSetup*>(data);
    const std::string reason = CheckDeviceUri(setup.devicePolicy, uri, /*createMissing=*/true);
    if (reason.empty()) return false;
    papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "Device %s refused: %s.", uri, reason.c_str());
    return true;
}

}  // namespace bandjet::printer_app
