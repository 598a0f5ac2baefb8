// Bounds on the pictures the print job accepts, so a hostile header cannot exhaust memory.
#pragma once

#include <cstdint>

namespace bandjet::print {

inline constexpr uint32_t kMaxImageSide = 1u << 20;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 27;  // 134 million pixels

}  // namespace bandjet::print
