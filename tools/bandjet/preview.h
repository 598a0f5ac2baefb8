// --preview: decodes the stream a job wrote and renders what the printer will print to a PNG,
// every page on its sheet of paper.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bandjet/input_job.h"
#include "print/paper.h"
#include "print/print_mode.h"

namespace bandjet::print {

struct PreviewRequest {
    PrintMode mode;
    bool pageMode = false;
    std::vector<PrintedPage> pages;
    Paper paper;                      // the sheet each page is drawn on
    int32_t dpi = kDefaultDpi;
    uint64_t maxMemory = 0;           // the memory budget; 0: no bound
    std::FILE* progress = nullptr;    // shows the rows written when not null
};

// Decodes the stream (read from its start) and writes one PNG with every page on its sheet, top
// to bottom, separated by a grey gap: the page at the sheet's top left corner, paper white around
// it and the printable area outlined. Each page is decoded and rendered a band at a time as it
// is written, so the preview holds a page's stream bytes and one band, however tall the page. A
// page-mode strip is cut back into its pages. The PNG goes to an open file, which stays open; name
// is how messages call it. Returns an error naming the file or the stream's fault, or "".
std::string WritePreview(std::FILE* stream, const PreviewRequest& request, std::FILE* png, const std::string& name);

}  // namespace bandjet::print
