// PNG and JPEG jobs read by the image library's readers (grey, RGB, CMYK and Adobe's inverted
// CMYK; a damaged or cut file fails once, with its reason) instead of PAPPL's image path.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// Registers the filters for image/png and image/jpeg. PAPPL looks for a filter to the driver's
// own format before its built-in ones to raster, so these take precedence. Must be called
// before the system runs.
void AddImageFilters(pappl_system_t* system);

}  // namespace bandjet::printer_app
