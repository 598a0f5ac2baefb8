/*
 * Encodes raw pixel rows with libpng into a vector: a write callback appends each piece libpng
 * hands out, reaching the vector through the io pointer, so no file is involved.
 */
#include "png_bytes.h"

#include <png.h>

namespace bandjet::testing {

std::vector<uint8_t> PngBytes(int colourType, int depth, int width, int height, const std::vector<uint8_t>& rows,
                              const PngWriting& writing) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Both settings have to be in place before the first row is written, because the rows are
    // filtered and compressed with them.
    if (writing.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, writing.filters);
    if (writing.idatBytes > 0) png_set_compression_buffer_size(png, writing.idatBytes);
    png_write_info(png, info);
    // height must be above 0, and each share must cover the bytes libpng reads per row for this
    // width, colour type and depth.
    const size_t rowBytes = rows.size() / static_cast<size_t>(height);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows.data() + rowBytes * static_cast<size_t>(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace bandjet::testing
