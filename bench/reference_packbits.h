// A common PackBits encoder (the textbook greedy form), as the speed reference for the line coder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandjet::bench {

size_t ReferencePackBits(const uint8_t* source, size_t n, uint8_t* destination);

}  // namespace bandjet::bench
