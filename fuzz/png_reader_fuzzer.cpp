// Any bytes as PNG through libpng: pages and rows, or a message.
#include <cstddef>
#include <cstdint>

#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = bandjet::fuzz::WithSignature(data, size, "\x89PNG\r\n\x1a\n", 8);
    // Deflate unpacks one byte to at most 1032, and a pixel takes at least one bit.
    bandjet::fuzz::CheckImageBytes(bytes, bandjet::images::ImageFormat::Png, 1032 * 8);
    return 0;
}
