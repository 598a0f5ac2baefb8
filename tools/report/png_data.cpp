#include "report/png_data.h"

#include <png.h>

namespace bandjet::report {

bool EncodePng(const render::Image& image, std::vector<uint8_t>* png, std::string* error) {
    if (image.width <= 0 || image.height <= 0) {
        if (error) *error = "the image has no pixels";
        return false;
    }
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.width);
    info.height = static_cast<png_uint_32>(image.height);
    info.format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // The first call only measures; the second writes into a buffer of that size.
    png_alloc_size_t size = 0;
    bool ok = png_image_write_to_memory(&info, nullptr, &size, 0, image.pixels.data(), 0, nullptr) != 0;
    if (ok) {
        png->resize(size);
        ok = png_image_write_to_memory(&info, png->data(), &size, 0, image.pixels.data(), 0, nullptr) != 0;
        png->resize(ok ? size : 0);
    }
    if (!ok && error) *error = info.message;
    png_image_free(&info);
    return ok;
}

std::string PngDataUrl(const std::vector<uint8_t>& png) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string url = "data:image/png;base64,";
    url.reserve(url.size() + (png.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= png.size(); i += 3) {
        const uint32_t group = uint32_t{png[i]} << 16 | uint32_t{png[i + 1]} << 8 | png[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) url += kDigits[(group >> shift) & 63];
    }
    if (const size_t left = png.size() - i; left > 0) {
        const uint32_t group = uint32_t{png[i]} << 16 | (left == 2 ? uint32_t{png[i + 1]} << 8 : 0);
        url += kDigits[(group >> 18) & 63];
        url += kDigits[(group >> 12) & 63];
        url += left == 2 ? kDigits[(group >> 6) & 63] : '=';
        url += '=';
    }
    return url;
}

}  // namespace bandjet::report
