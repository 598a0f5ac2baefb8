// Which devices an administrator allows printers to use, and the device URI schemes the
// application offers PAPPL: file devices only inside the folder the administrator names, and
// network discovery only when a DNS-SD daemon answers.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace bandjet::printer_app {

struct DevicePolicy {
    // The folder file:// devices must lie in, as the administrator named it and resolved; empty
    // turns file:// devices off.
    std::string fileFolder;
    std::string fileFolderResolved;
    // Whether a DNS-SD daemon answered when the application started.
    bool networkDiscovery = false;
};

// Returns "" when a printer may use the device URI, else the reason it may not. A file that does
// not exist yet inside the folder is allowed: the first job makes it.
std::string CheckDeviceUri(const DevicePolicy& policy, const char* uri);

// Whether a DNS-SD daemon answers on the system bus now.
bool DnssdDaemonAnswers();

// Registers the device URI schemes before PAPPL makes its own: the policy's file scheme, a
// "dnssd" scheme that only says discovery is unavailable when no daemon answers, and PAPPL's
// network and USB schemes. The policy is kept by address for the life of the process, as PAPPL's
// device callbacks carry no data of the application's own; the server fills it in before it
// starts any thread, and nothing changes it afterwards.
void RegisterDeviceSchemes(const DevicePolicy* policy);

}  // namespace bandjet::printer_app
