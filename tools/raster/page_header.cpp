// The page description of a libcups page header.
#include "raster/page_header.h"

#include <cstring>

namespace bandjet::cups {

PageDescription DescribePageHeader(const cups_page_header2_t& header) {
    // The enumerated fields may hold any number in a hostile stream: they are read as words.
    PageDescription page;
    static_assert(sizeof header.cupsColorSpace == sizeof page.colorSpace);
    static_assert(sizeof header.cupsColorOrder == sizeof page.colorOrder);
    std::memcpy(&page.colorSpace, &header.cupsColorSpace, sizeof page.colorSpace);
    std::memcpy(&page.colorOrder, &header.cupsColorOrder, sizeof page.colorOrder);
    page.bitsPerColor = header.cupsBitsPerColor;
    page.bitsPerPixel = header.cupsBitsPerPixel;
    page.bytesPerLine = header.cupsBytesPerLine;
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.resolutionX = header.HWResolution[0];
    page.resolutionY = header.HWResolution[1];
    page.leftMargin = header.Margins[0];
    // The imageable area's top edge says where the raster begins on a sheet of PageSize.
    const unsigned top = header.ImagingBoundingBox[3];
    if (top > 0 && top <= header.PageSize[1]) page.topMargin = header.PageSize[1] - top;
    return page;
}

}  // namespace bandjet::cups
