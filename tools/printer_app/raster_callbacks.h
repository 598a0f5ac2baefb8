// PAPPL's raster callbacks for the bandjet drivers: every raster page goes line by line through
// the print job into the module's exported calls, and the stream to the printer's device.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// Sets rstartjob, rstartpage, rwriteline, rendpage, rendjob and the raw-file callback.
void SetRasterCallbacks(pappl_pr_driver_data_t* data);

}  // namespace bandjet::printer_app
