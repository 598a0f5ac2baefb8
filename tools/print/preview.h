// --preview: decodes the stream a job wrote and renders what the printer will print to a PNG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "print/input_job.h"
#include "print/print_mode.h"

namespace bandjet::print {

// Decodes the stream (read from its start) and writes one PNG with every page on it, top to
// bottom, each cut to its own height and separated by a grey gap. A page is decoded, rendered and
// written before the next is read, so the preview takes one page's memory. A page-mode stream is
// one continuous strip. The PNG goes to an open file, which stays open; name is how messages call
// it. progress, when not null, shows the rows written. Returns an error naming the file or the
// stream's fault, or "".
std::string WritePreview(std::FILE* stream, const PrintMode& mode, bool pageMode,
                         const std::vector<PrintedPage>& pages, std::FILE* png, const std::string& name,
                         std::FILE* progress);

}  // namespace bandjet::print
