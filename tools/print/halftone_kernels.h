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

#if defined(__SSE2__)
// Error diffusion of the same row of count planes (2 to 4, all at bitsPerPixel), side by side in
// one pass, each plane's bytes and errors those DiffusePackedRow gives it.
void DiffusePackedRows(Halftoner* const halftoners[], const uint16_t* const ink[], int count, int32_t width, int32_t y,
                       int bitsPerPixel, uint8_t* const packed[]);
#endif

}  // namespace bandjet::print
