// The driver loop over whole images: every page in memory, the module's printer stream out,
// through the row-at-a-time job of line_job.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "print/image.h"
#include "print/line_job.h"

namespace bandjet::print {

inline std::string CheckPageFits(const PrintMode& mode, const Image& page, int32_t pageNumber) {
    return CheckPageSize(mode, page.width, page.height, pageNumber);
}

// Drives one job over the pages and writes the stream to out in chunk order. record may be null.
JobResult RunPrintJob(const JobOptions& options, const std::vector<Image>& pages, std::FILE* out,
                      JobRecord* record);

}  // namespace bandjet::print
