// The reference job over whole images: every page in memory, checked before the module is
// opened, then handed to the line job row by row. The command reads its pages (files and the
// test chart) a row at a time instead; the tests and the memory benchmark compare it with this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "print/image.h"
#include "print/line_job.h"

namespace bandjet::print::testing {

// Drives one job over the pages and writes the stream to out in chunk order. record may be null.
JobResult RunPrintJob(const JobOptions& options, const std::vector<Image>& pages, std::FILE* out,
                      JobRecord* record);

}  // namespace bandjet::print::testing
