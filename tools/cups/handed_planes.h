// The planes a job handed to the module, as a file: what the raster tests compare the decoded
// stream with. The file is a line "bandjet-planes MODE PAGES", then for each page a line
// "page WIDTH HEIGHT BYTES..." (bytes per line of each source plane) and the planes' bytes.
#pragma once

#include <cstdint>
#include <string>

#include "print/line_job.h"

namespace bandjet::cups {

std::string WriteHandedPlanes(const print::JobRecord& record, int32_t modeIndex, const std::string& path);

// Reads what WriteHandedPlanes wrote; returns the reason it cannot, or "".
std::string ReadHandedPlanes(const std::string& path, print::JobRecord* record, int32_t* modeIndex);

}  // namespace bandjet::cups
