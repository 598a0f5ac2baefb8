// Any bytes as JPEG through libjpeg: pages and rows, or a message.
#include <cstddef>
#include <cstdint>

#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = bandjet::fuzz::WithSignature(data, size, "\xff\xd8\xff", 3);
    bandjet::fuzz::CheckImageBytes(bytes, bandjet::images::ImageFormat::Jpeg, 0);
    return 0;
}
