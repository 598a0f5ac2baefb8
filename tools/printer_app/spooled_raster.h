// PWG and Apple raster jobs are spooled, not streamed. PAPPL 1.3 prints a raster upload while
// it arrives, in the client's thread, past its own one-job-at-a-time queue: uploads to one printer
// then race for the device, and its busy answer takes the printer's and the system's locks in the
// opposite order to a state save, which deadlocks the server. Spooled under a format name of the
// application's own, the raster waits in PAPPL's queue like any other document and is printed
// from its file by the filter here, through the driver's raster callbacks.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// The names a PWG raster and an Apple raster document go by between upload and printing.
inline constexpr const char* kSpooledRasterFormat = "image/x-bandjet-pwg-raster";
inline constexpr const char* kSpooledAppleRasterFormat = "image/x-bandjet-urf";

// Renames the document format of a Print-Job or Send-Document request for PWG or Apple raster
// (named, or application/octet-stream whose data starts as such) so PAPPL spools it. The request
// has been read up to its document data, which is peeked at, not taken.
void SpoolRasterDocument(http_t* http, ipp_t* request);

// PAPPL MIME filter callback for both spooled formats (libcups reads either).
bool PrintSpooledRaster(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace bandjet::printer_app
