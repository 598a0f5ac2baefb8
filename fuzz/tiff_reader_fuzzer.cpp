// Any bytes as TIFF through libtiff, every directory a page: pages and rows, or a message.
#include <cstddef>
#include <cstdint>

#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = bandjet::fuzz::WithSignature(data, size, "II*\0", 4);
    bandjet::fuzz::CheckImageBytes(bytes, bandjet::images::ImageFormat::Tiff, 0);
    return 0;
}
