// Scaling a page in memory to the printed width.
#include "whole_image_scaling.h"

#include "images/image_file.h"

namespace bandjet::images::testing {

print::Image ScaleToWidth(const print::Image& image, int32_t width) {
    // A picture of zero width has no columns to sample from, so it comes back unchanged.
    if (width == image.width || image.width == 0) return image;
    const auto height = static_cast<int32_t>(ScaledHeight(image, width));
    print::Image scaled = print::MakeImage(width, height, image.kind);
    const int channels = print::ChannelCount(image.kind);
    // out only moves forward, so the loops must visit rows, pixels and channels in the order the
    // samples are stored.
    uint16_t* out = scaled.samples.data();
    for (int32_t y = 0; y < height; ++y) {
        // The source row depends on y alone, so one lookup serves the whole output row.
        const int32_t sy = SourceIndex(y, height, image.height);
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t* in = print::PixelAt(image, SourceIndex(x, width, image.width), sy);
            for (int c = 0; c < channels; ++c) *out++ = in[c];
        }
    }
    return scaled;
}

}  // namespace bandjet::images::testing
