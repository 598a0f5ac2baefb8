// Reading a whole page into memory, and scaling a page in memory to the printed width.
#include "images/image_file.h"

#include "images/image_source.h"

namespace bandjet::images {
namespace {

std::string ReadFirstPage(ImageSource& source, std::string error, print::Image* image) {
    *image = print::Image{};
    bool more = false;
    if (error.empty()) error = NextPage(source, &more);
    if (error.empty() && !more) error = source.name.empty() ? "no image" : source.name + ": no image";
    if (!error.empty()) return error;
    *image = print::MakeImage(source.page.width, source.page.height, source.page.kind);
    const size_t rowSamples = static_cast<size_t>(source.page.width) * print::ChannelCount(source.page.kind);
    for (int32_t y = 0; y < source.page.height; ++y) {
        error = ReadRow(source, image->samples.data() + rowSamples * static_cast<size_t>(y));
        if (!error.empty()) {
            *image = print::Image{};
            break;
        }
    }
    return error;
}

}  // namespace

std::string DecodeImage(const std::vector<uint8_t>& bytes, print::Image* image) {
    ImageSource source;
    std::string error = OpenImageBytes(source, bytes.data(), bytes.size());
    return ReadFirstPage(source, error, image);
}

std::string ReadImageFile(const std::string& path, print::Image* image) {
    ImageSource source;
    std::string error = OpenImageSource(source, path);
    return ReadFirstPage(source, error, image);
}

int64_t ScaledHeight(int64_t sourceWidth, int64_t sourceHeight, int32_t width) {
    if (width == sourceWidth || sourceWidth == 0) return sourceHeight;
    const int64_t height = (sourceHeight * width + sourceWidth / 2) / sourceWidth;
    return height < 1 ? 1 : height;
}

print::Image ScaleToWidth(const print::Image& image, int32_t width) {
    if (width == image.width || image.width == 0) return image;
    const auto height = static_cast<int32_t>(ScaledHeight(image, width));
    print::Image scaled = print::MakeImage(width, height, image.kind);
    const int channels = print::ChannelCount(image.kind);
    uint16_t* out = scaled.samples.data();
    for (int32_t y = 0; y < height; ++y) {
        const int32_t sy = SourceIndex(y, height, image.height);
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t* in = print::PixelAt(image, SourceIndex(x, width, image.width), sy);
            for (int c = 0; c < channels; ++c) *out++ = in[c];
        }
    }
    return scaled;
}

}  // namespace bandjet::images
