#include <png.h>

#include <cstdio>

#include "render/page_render.h"

namespace bandjet::render {

namespace {

bool Write(const Image& image, const std::string& path, std::FILE* file, std::string* error) {
    if (image.width <= 0 || image.height <= 0) {
        if (error) *error = "the image has no pixels";
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    const int ok = file != nullptr
        ? png_image_write_to_stdio(&png, file, 0, image.pixels.data(), 0, nullptr)
        : png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr);
    if (!ok && error) *error = png.message;
    png_image_free(&png);
    return ok != 0;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string* error) {
    return Write(image, path, path == "-" ? stdout : nullptr, error);
}

bool WritePng(const Image& image, std::FILE* file, std::string* error) { return Write(image, "", file, error); }

}  // namespace bandjet::render
