// The fields of a libcups page header (cups_page_header2_t, as cupsRasterReadHeader2 and a
// printer application's raster callbacks give it) that a page is printed from.
#pragma once

#include <cups/raster.h>

#include "raster/raster_page.h"

namespace bandjet::cups {

PageDescription DescribePageHeader(const cups_page_header2_t& header);

}  // namespace bandjet::cups
