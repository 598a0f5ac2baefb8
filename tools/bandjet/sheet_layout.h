// The sheet a page is printed on, as the previews draw it: the paper at the resolution, with the
// area the printer can reach outlined.
#pragma once

#include <cstdint>

#include "print/paper.h"
#include "render/sheet.h"

namespace bandjet::print {

// The strips along the paper's edges the printer cannot print on, in millimetres.
struct PaperMargins {
    double leftMm = 0;
    double topMm = 0;
    double rightMm = 0;
    double bottomMm = 0;
};

// The margins of a paper: the one place the previews learn where the printable area lies.
PaperMargins PrintableMargins(const Paper& paper);

// The sheet of a page of pageWidth x pageHeight pixels on the paper at dpi: the paper's size, or
// the page's where it is larger, and the printable area of the paper.
render::SheetLayout LayOutSheet(const Paper& paper, int32_t dpi, int32_t pageWidth, int64_t pageHeight);

}  // namespace bandjet::print
