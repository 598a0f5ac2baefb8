// A whole page in memory, read from a file or from bytes, and the size and source pixels of a
// page scaled to the printed width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/image.h"

namespace bandjet::images {

// The height of a picture of this size scaled to width, keeping its aspect ratio (at least 1).
// Callers check it against the page limits before scaling.
int64_t ScaledHeight(int64_t sourceWidth, int64_t sourceHeight, int32_t width);
inline int64_t ScaledHeight(const print::Image& image, int32_t width) {
    return ScaledHeight(image.width, image.height, width);
}

// The source pixel under the centre of pixel i of n, scaling from sourceCount pixels.
inline int32_t SourceIndex(int64_t i, int64_t n, int64_t sourceCount) {
    return static_cast<int32_t>((2 * i + 1) * sourceCount / (2 * n));
}

// Reads the first page of a PNG, JPEG, TIFF or PNM-family image from bytes already in memory into
// *image; the format is told by its signature, not by a file name. Returns "" or the reason, and
// leaves *image empty on failure.
std::string DecodeImage(const std::vector<uint8_t>& bytes, print::Image* image);

// Reads the first page of a file ("-" is standard input) whole into *image; returns "" or the
// reason, which names the file.
std::string ReadImageFile(const std::string& path, print::Image* image);

}  // namespace bandjet::images
