// A decoded picture in memory: one page of input for the print job.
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

// Nearest-neighbour resampling to a new width, keeping the aspect ratio (height at least 1).
// The caller checks ScaledHeight against the page limits first: a larger height is not kept.
Image ScaleToWidth(const Image& image, int32_t width);

// The height ScaleToWidth gives a picture of this size, without scaling it.
int64_t ScaledHeight(int64_t sourceWidth, int64_t sourceHeight, int32_t width);
inline int64_t ScaledHeight(const Image& image, int32_t width) { return ScaledHeight(image.width, image.height, width); }

// The source pixel under the centre of pixel i of n, scaling from sourceCount pixels.
inline int32_t SourceIndex(int64_t i, int64_t n, int64_t sourceCount) {
    return static_cast<int32_t>((2 * i + 1) * sourceCount / (2 * n));
}

// The result of reading an image: an empty error means success.
struct ImageResult {
    Image image;
    std::string error;
};

// Reads the first page of a PNG, JPEG, TIFF or PNM-family image from bytes already in memory; the
// format is told by its signature, not by a file name.
ImageResult DecodeImage(const std::vector<uint8_t>& bytes);

// Reads the first page of a file ("-" is standard input) whole; errors name the file.
ImageResult ReadImageFile(const std::string& path);

}  // namespace bandjet::print
