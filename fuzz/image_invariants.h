// What every image reader of bandjet print owes its caller, whatever the bytes: an image or a
// reason, never both; an image whose samples fill its declared size exactly; and no more pixels
// than the file's bytes can carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "print/image.h"
#include "print/image_limits.h"

namespace bandjet::fuzz {

// pixelsPerByte: the most pixels one byte of the file can stand for in this format.
inline void CheckImageResult(const print::ImageResult& result, size_t size, uint64_t pixelsPerByte) {
    if (!result.error.empty()) {
        FUZZ_CHECK(result.image.samples.empty());
        return;
    }
    const print::Image& image = result.image;
    FUZZ_CHECK(image.width >= 1 && image.height >= 1);
    FUZZ_CHECK(static_cast<uint32_t>(image.width) <= print::kMaxImageSide);
    FUZZ_CHECK(static_cast<uint32_t>(image.height) <= print::kMaxImageSide);
    const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    FUZZ_CHECK(pixels <= print::kMaxImagePixels);
    FUZZ_CHECK(pixels <= pixelsPerByte * size);
    FUZZ_CHECK(image.samples.size() == pixels * static_cast<uint64_t>(print::ChannelCount(image.kind)));
}

}  // namespace bandjet::fuzz
