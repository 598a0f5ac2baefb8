// Any bytes as the PNM family (several images in a row) read by hand: pages and rows, or a message.
#include <cstddef>
#include <cstdint>

#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = bandjet::fuzz::WithSignature(data, size, "P", 1);
    // A binary bitmap packs eight pixels into a byte; every other format takes a byte or more.
    bandjet::fuzz::CheckImageBytes(bytes, bandjet::images::ImageFormat::Pnm, 8);
    return 0;
}
