// The two halftoning methods' row kernels behind HalftonePackedRow (halftone.h).
#pragma once

#include <cstdint>

#include "print/halftone.h"

namespace bandjet::print {

// Ordered dithering of the groups first .. last (sixteen pixels each, the last one cut at width)
// into packed bytes; the caller clears the bytes of the other groups.
void OrderedPackedGroups(const Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, int bitsPerPixel,
                         int32_t first, int32_t last, uint8_t* packed);

// Error diffusion of a whole row into packed bytes, the errors passed on to the next row.
void DiffusePackedRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, int bitsPerPixel,
                      uint8_t* packed);

}  // namespace bandjet::print
