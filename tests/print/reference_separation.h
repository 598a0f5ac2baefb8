// The plain separation, a pixel at a time: the oracle the print library's separation is held to
// value for value.
#pragma once

#include <cstdint>

#include "print/image.h"
#include "print/separation.h"

namespace bandjet::print::reference {

void SeparatePixels(const uint16_t* samples, PixelKind kind, int32_t width, int colorMode, InkRow& row);

}  // namespace bandjet::print::reference
