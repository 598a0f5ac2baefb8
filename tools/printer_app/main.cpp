// bandjet-printer-app: PAPPL's main loop with the bandjet drivers, so the printer appears as a
// driverless IPP Everywhere printer with PAPPL's usual subcommands (server, add, submit, ...).
#include <pappl/pappl.h>

#include <csignal>

#include "printer_app/basic_system.h"
#include "printer_app/printer_drivers.h"

int main(int argc, char* argv[]) {
    // A printer that goes away must turn into a failed write, not end the whole application.
    std::signal(SIGPIPE, SIG_IGN);

    using bandjet::printer_app::kDriverCount;
    using bandjet::printer_app::kDrivers;
    pappl_pr_driver_t drivers[kDriverCount];
    for (int i = 0; i < kDriverCount; ++i) {
        drivers[i] = {kDrivers[i].name, kDrivers[i].description, nullptr, nullptr};
    }
    return papplMainloop(argc, argv, BANDJET_VERSION_TEXT,
                         // PAPPL 1.3 looks the footer up unchecked on every web page: one must be given.
                         "bandjet printer application", kDriverCount, drivers, /*autoadd_cb=*/nullptr,
                         bandjet::printer_app::FillDriverData, /*subcmd_name=*/nullptr,
                         /*subcmd_cb=*/nullptr, bandjet::printer_app::MakeSystem, /*usage_cb=*/nullptr,
                         /*data=*/nullptr);
}
