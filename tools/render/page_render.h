// Turning a decoded page back into a picture: the inks composited to RGB, or one plane as grey.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/stream_decoder.h"

namespace bandjet::render {

// The largest picture the renderer makes: a page's pixels, each three bytes in the composite.
inline constexpr uint64_t kMaxRenderPixels = uint64_t{1} << 27;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 1;  // 1 grey, 3 RGB
    std::vector<uint8_t> pixels;  // rows top to bottom, no padding
};

// Levels of each plane, by plane number, when the print mode is known: a value of levels - 1 is
// full ink. Planes without an entry (or with fewer than 2 levels) use the full range of their bits.
using LevelCounts = std::vector<int>;

// White paper with every plane's ink on it: C takes red away, M green, Y blue, K and k all
// three; a pixel's level is the share of its ink, so levels show as tone. In colour mode 5 the
// two planes of each ink are read back to the source level their pair of codes stands for.
Image CompositePage(const decode::DecodedPage& page, int colorMode, const LevelCounts& levels = {});

// One plane, ink dark on white, its levels as tone.
Image PlaneImage(const decode::DecodedPage& page, int colorMode, size_t plane, const LevelCounts& levels = {});

// Writes the image as PNG; "-" writes to standard output. False with a reason on failure.
bool WritePng(const Image& image, const std::string& path, std::string* error);

}  // namespace bandjet::render
