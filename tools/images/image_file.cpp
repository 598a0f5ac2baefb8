// Reading a whole page into memory, and the scaled size of a page.
#include "images/image_file.h"

#include "images/image_source.h"

namespace bandjet::images {
namespace {

// Takes the opener's result as error, so a failed open skips NextPage and comes straight back with
// its message. The image is emptied first, whatever the outcome.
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
        // A row that fails drops the whole image, so the caller gets a full page or none.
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
    // The zero test also keeps the division below from dividing by zero.
    if (width == sourceWidth || sourceWidth == 0) return sourceHeight;
    // Half the divisor is added to round to nearest: 1000 x 333 at width 500 gives (166500 + 500)
    // / 1000 = 167, where plain division gives 166.
    const int64_t height = (sourceHeight * width + sourceWidth / 2) / sourceWidth;
    return height < 1 ? 1 : height;
}

}  // namespace bandjet::images
