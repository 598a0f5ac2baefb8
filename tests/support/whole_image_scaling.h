// Nearest-neighbour scaling of a whole picture in memory: the reference the row scaler
// (images/scaled_rows.h) gives the same pixels as without holding the page.
#pragma once

#include <cstdint>

#include "print/image.h"

namespace bandjet::images::testing {

// Resamples to a new width, keeping the aspect ratio (height at least 1, as ScaledHeight gives).
print::Image ScaleToWidth(const print::Image& image, int32_t width);

}  // namespace bandjet::images::testing
