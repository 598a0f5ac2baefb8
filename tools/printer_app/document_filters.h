// PDF and PostScript jobs: each document is rendered by Ghostscript, run as a program of its own,
// into CUPS raster that goes through the CUPS filter's raster job to the printer, as a CUPS queue
// with the PPD prints it.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// Registers the PDF and PostScript filters when Ghostscript ("gs") is found on PATH, so that
// printers created afterwards list both formats; without it neither is offered. Must be called
// before the system runs. Returns whether Ghostscript was found.
bool AddDocumentFilters(pappl_system_t* system);

// Adds to a printer's driver attributes what the document filters honour: overrides-supported,
// when Ghostscript was found.
void AddDocumentAttributes(ipp_t* attributes);

}  // namespace bandjet::printer_app
