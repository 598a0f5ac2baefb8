// bandjet-printer-app: PAPPL's main loop with the bandjet drivers, so the printer appears as a
// driverless IPP Everywhere printer with PAPPL's usual subcommands (server, add, submit, ...).
#include <pappl/pappl.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "printer_app/device_policy.h"
#include "printer_app/printer_drivers.h"
#include "printer_app/system_setup.h"

int main(int argc, char* argv[]) {
    // A printer that goes away must turn into a failed write, not end the whole application.
    std::signal(SIGPIPE, SIG_IGN);

    using bandjet::printer_app::kDriverCount;
    using bandjet::printer_app::kDrivers;
    pappl_pr_driver_t drivers[kDriverCount];
    for (int i = 0; i < kDriverCount; ++i) {
        drivers[i] = {kDrivers[i].name, kDrivers[i].description, nullptr, nullptr};
    }
    bandjet::printer_app::ServerSetup setup;
    const char* slash = std::strrchr(argv[0], '/');
    setup.baseName = slash != nullptr ? slash + 1 : argv[0];
    setup.driverCount = kDriverCount;
    setup.drivers = drivers;
    setup.driverCallback = bandjet::printer_app::FillDriverData;
    // The schemes go in before PAPPL lists or opens a device, in the server and in "devices".
    setup.devicePolicy.networkDiscovery = bandjet::printer_app::DnssdDaemonAnswers();
    bandjet::printer_app::RegisterDeviceSchemes(&setup.devicePolicy);

    const int status = papplMainloop(argc, argv, BANDJET_VERSION_TEXT,
                                     // PAPPL 1.3 looks the footer up unchecked on every web page: one must be given.
                                     "bandjet printer application", kDriverCount, drivers, /*autoadd_cb=*/nullptr,
                                     bandjet::printer_app::FillDriverData, /*subcmd_name=*/nullptr,
                                     /*subcmd_cb=*/nullptr, bandjet::printer_app::SetUpSystem, /*usage_cb=*/nullptr,
                                     &setup);
    if (setup.serverStarted) {
        // The server's stop thread reads the setup until the process ends, so the process ends
        // here, before the setup goes out of scope under it.
        bandjet::printer_app::RemoveSocket(setup.run.socketPath);
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}
