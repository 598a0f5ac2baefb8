// Reading a whole page into memory, and the scaled size of a page.
#include "images/image_file.h"

#include "images/image_source.h"

namespace bandjet::images {
namespace {

ImageResult ReadFirstPage(ImageSource& source, std::string error) {
    ImageResult result;
    bool more = false;
    if (error.empty()) error = NextPage(source, &more);
    if (error.empty() && !more) error = source.name.empty() ? "no image" : source.name + ": no image";
    if (!error.empty()) {
        result.error = error;
        return result;
    }
    result.image = print::MakeImage(source.page.width, source.page.height, source.page.kind);
    const size_t rowSamples = static_cast<size_t>(source.page.width) * print::ChannelCount(source.page.kind);
    for (int32_t y = 0; y < source.page.height; ++y) {
        result.error = ReadRow(source, result.image.samples.data() + rowSamples * static_cast<size_t>(y));
        if (!result.error.empty()) {
            result.image = print::Image{};
            break;
        }
    }
    return result;
}

}  // namespace

ImageResult DecodeImage(const std::vector<uint8_t>& bytes) {
    ImageSource source;
    std::string error = OpenImageBytes(source, bytes.data(), bytes.size());
    return ReadFirstPage(source, error);
}

ImageResult ReadImageFile(const std::string& path) {
    ImageSource source;
    std::string error = OpenImageSource(source, path);
    return ReadFirstPage(source, error);
}

int64_t ScaledHeight(int64_t sourceWidth, int64_t sourceHeight, int32_t width) {
    if (width == sourceWidth || sourceWidth == 0) return sourceHeight;
    const int64_t height = (sourceHeight * width + sourceWidth / 2) / sourceWidth;
    return height < 1 ? 1 : height;
}

}  // namespace bandjet::images
