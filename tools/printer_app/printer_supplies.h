// The printer's inks as IPP supplies (printer-supply, marker-*): one per ink plane the driver's
// modes print, with the level unknown, since the printer's link only carries data to it.
#pragma once

#include <pappl/pappl.h>

#include "printer_app/printer_drivers.h"

namespace bandjet::printer_app {

// Fills up to max supplies for the driver's colour and black modes; returns how many.
int DriverSupplies(const DriverModes& driver, pappl_supply_t* supplies, int max);

// The driver's status callback: gives a printer that reports no supplies yet its inks.
bool UpdatePrinterStatus(pappl_printer_t* printer);

}  // namespace bandjet::printer_app
