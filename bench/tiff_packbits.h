// libtiff's PackBits coder over a page's planes, writing into memory: the coder users know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "synthetic_page.h"

namespace bandjet::bench {

// Codes every plane of the page as one PackBits strip of its own TIFF directory, in memory.
// Returns the size of the TIFF file, or 0 when libtiff fails. The buffer is reused between calls.
size_t TiffPackBitsPage(const SyntheticPage& page, std::vector<uint8_t>& file);

}  // namespace bandjet::bench
