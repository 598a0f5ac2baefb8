// Reading a picture from a file or standard input, and scaling it to the printed width.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "print/image.h"

namespace bandjet::print {

// Goes by the leading bytes alone, so a file's extension plays no part and standard input is told
// apart the same way.
ImageResult DecodeImage(const std::vector<uint8_t>& bytes) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
        return DecodePng(bytes);
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
        return DecodePnm(bytes);
    }
    ImageResult result;
    result.error = bytes.empty() ? "empty file" : "not a PNG or PNM image";
    return result;
}

ImageResult ReadImageFile(const std::string& path) {
    ImageResult result;
    const bool useStdin = path == "-";
    std::FILE* file = useStdin ? stdin : std::fopen(path.c_str(), "rb");
    const std::string name = useStdin ? std::string("standard input") : path;
    if (file == nullptr) {
        result.error = name + ": " + std::strerror(errno);
        return result;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // fread returns 0 at the end of the input and on an error alike, so ferror tells them apart;
    // errno is saved before fclose can overwrite it.
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    if (!useStdin) std::fclose(file);
    if (failed) {
        result.error = name + ": " + std::strerror(readErrno);
        return result;
    }
    result = DecodeImage(bytes);
    if (!result.error.empty()) result.error = name + ": " + result.error;
    return result;
}

// Rounds to the nearest line by adding half the divisor: 3 x 2 pixels at width 4 give (2 * 4 + 1)
// / 3 = 3 lines. A picture of width 0 keeps its height, which avoids dividing by zero.
int64_t ScaledHeight(const Image& image, int32_t width) {
    if (width == image.width || image.width == 0) return image.height;
    const int64_t height = (static_cast<int64_t>(image.height) * width + image.width / 2) / image.width;
    // A very flat picture keeps one line: 1000 x 1 at width 100 rounds to 0.
    return height < 1 ? 1 : height;
}

// Copies the nearest source pixel without blending. The scaled height must fit int32_t, as it is
// narrowed here.
Image ScaleToWidth(const Image& image, int32_t width) {
    if (width == image.width || image.width == 0) return image;
    const auto height = static_cast<int32_t>(ScaledHeight(image, width));
    Image scaled = MakeImage(width, height, image.kind);
    const int channels = ChannelCount(image.kind);
    uint16_t* out = scaled.samples.data();
    for (int32_t y = 0; y < height; ++y) {
        // The source pixel under the centre of the scaled one.
        const auto sy = static_cast<int32_t>((2 * static_cast<int64_t>(y) + 1) * image.height / (2 * height));
        for (int32_t x = 0; x < width; ++x) {
            // Four pixels scaled to two take columns 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3; the odd
            // factor stays below 2 * width, so sx never reaches image.width.
            const auto sx = static_cast<int32_t>((2 * static_cast<int64_t>(x) + 1) * image.width / (2 * int64_t{width}));
            const uint16_t* in = PixelAt(image, sx, sy);
            for (int c = 0; c < channels; ++c) *out++ = in[c];
        }
    }
    return scaled;
}

}  // namespace bandjet::print
