// Any bytes as a PNG file, through libpng, as bandjet print reads its inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // Deflate unpacks one byte to at most 1032, and a pixel takes at least one bit.
    bandjet::fuzz::CheckImageResult(bandjet::print::DecodePng(bytes), size, 1032 * 8);
    return 0;
}
