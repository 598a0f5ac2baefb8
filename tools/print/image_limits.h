// Bounds on the pictures the print job accepts, so a hostile header cannot exhaust memory; the
// raster job's pages and the renderer's pictures stop at the same count of pixels.
#pragma once

#include <cstdint>

namespace bandjet::print {

inline constexpr uint32_t kMaxImageSide = 1u << 20;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 27;  // 134 million pixels

}  // namespace bandjet::print
