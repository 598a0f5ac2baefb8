// A picture in memory, the pixels the print pipeline separates: one page of input for the line job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::print {

// What the samples of a pixel mean. Alpha is composited onto white paper while reading, so no
// kind carries it.
enum class PixelKind { Grey, Rgb, Cmyk };

// Samples are 16-bit (0 to 65535) whatever the file held; grey and RGB are light values (65535 is
// white paper), CMYK are ink amounts (65535 is full ink).
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    PixelKind kind = PixelKind::Rgb;
    std::vector<uint16_t> samples;  // row-major, ChannelCount(kind) samples per pixel
};

constexpr int ChannelCount(PixelKind kind) {
    return kind == PixelKind::Grey ? 1 : kind == PixelKind::Rgb ? 3 : 4;
}

inline Image MakeImage(int32_t width, int32_t height, PixelKind kind) {
    Image image;
    image.width = width;
    image.height = height;
    image.kind = kind;
    image.samples.assign(static_cast<size_t>(width) * height * ChannelCount(kind),
                         kind == PixelKind::Cmyk ? 0 : 65535);
    return image;
}

inline const uint16_t* PixelAt(const Image& image, int32_t x, int32_t y) {
    return image.samples.data() +
           (static_cast<size_t>(y) * image.width + x) * ChannelCount(image.kind);
}

}  // namespace bandjet::print
