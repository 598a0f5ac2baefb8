#include "bandjet/sheet_layout.h"

#include <algorithm>

namespace bandjet::print {
namespace {

// The paper table's margins (hundredths of a millimetre there) in millimetres: the carriage
// cannot print closer than this to the sides, nor to the top and bottom edges.
constexpr double kSideMarginMm = kSideMargin / 100.0;
constexpr double kEdgeMarginMm = kTopBottomMargin / 100.0;

// About a third of a millimetre: thin, yet visible on a preview seen whole.
constexpr int32_t kOutlineDotsPerInch = 75;

}  // namespace

PaperMargins PrintableMargins(const Paper&) { return {kSideMarginMm, kEdgeMarginMm, kSideMarginMm, kEdgeMarginMm}; }

render::SheetLayout LayOutSheet(const Paper& paper, int32_t dpi, int32_t pageWidth, int64_t pageHeight) {
    const PaperMargins margins = PrintableMargins(paper);
    const int32_t paperWidth = MmToPixels(paper.widthMm, dpi);
    const int32_t paperHeight = MmToPixels(paper.heightMm, dpi);
    render::SheetLayout sheet;
    sheet.width = std::max(paperWidth, pageWidth);
    sheet.height = static_cast<int32_t>(std::max<int64_t>(paperHeight, pageHeight));
    sheet.left = MmToPixels(margins.leftMm, dpi);
    sheet.top = MmToPixels(margins.topMm, dpi);
    sheet.right = paperWidth - MmToPixels(margins.rightMm, dpi);
    sheet.bottom = paperHeight - MmToPixels(margins.bottomMm, dpi);
    sheet.line = std::max(1, dpi / kOutlineDotsPerInch);
    return sheet;
}

}  // namespace bandjet::print
