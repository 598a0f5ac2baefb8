#include "report/png_data.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace bandjet::report {

namespace {

// A halftoned page holds few distinct colours: up to 256 of them go into a palette, packed at
// the fewest bits per pixel that index them, which makes the PNG several times smaller.
struct Palette {
    std::vector<uint32_t> colours;  // 0xRRGGBB, in order of first appearance
    std::vector<uint8_t> indices;   // one per pixel
    int bits = 8;
};

uint32_t ColourAt(const render::Image& image, size_t pixel) {
    const uint8_t* p = &image.pixels[pixel * image.channels];
    return image.channels == 3 ? uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2] : uint32_t{p[0]} * 0x010101u;
}

bool MakePalette(const render::Image& image, Palette* palette) {
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<int16_t> slot;  // index of a colour, looked up by a small hash of it
    slot.assign(4096, -1);
    palette->indices.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t colour = ColourAt(image, i);
        // Find the colour's index: open addressing over 4096 slots holds 256 colours easily, and
        // an empty slot means a colour not seen before.
        size_t h = (colour * 2654435761u) >> 20;
        while (slot[h] >= 0 && palette->colours[static_cast<size_t>(slot[h])] != colour) h = (h + 1) & 4095;
        if (slot[h] < 0) {
            if (palette->colours.size() == 256) return false;
            palette->colours.push_back(colour);
            slot[h] = static_cast<int16_t>(palette->colours.size() - 1);
        }
        palette->indices[i] = static_cast<uint8_t>(slot[h]);
    }
    const size_t count = palette->colours.size();
    palette->bits = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    return true;
}

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

// What goes into the PNG, made ready before libpng runs.
struct Encoding {
    const render::Image* image = nullptr;
    const Palette* palette = nullptr;  // null for grey or RGB
    std::vector<png_color> colours;
    std::vector<uint8_t>* out = nullptr;
};

void WriteImage(png_structp png, png_infop info, const Encoding& e) {
    const render::Image& image = *e.image;
    const int bits = e.palette ? e.palette->bits : 8;
    const size_t width = static_cast<size_t>(image.width);
    const size_t rowBytes = e.palette ? (width * bits + 7) / 8 : width * image.channels;
    png_set_write_fn(png, e.out, Append, Flush);
    const int type = e.palette ? PNG_COLOR_TYPE_PALETTE : image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), bits,
                 type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (e.palette) png_set_PLTE(png, info, e.colours.data(), static_cast<int>(e.colours.size()));
    png_write_info(png, info);
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < image.height; ++y) {
        const size_t first = static_cast<size_t>(y) * width;
        if (e.palette) {
            std::fill(row.begin(), row.end(), 0);
            const int perByte = 8 / bits;
            for (size_t x = 0; x < width; ++x) {
                const int shift = 8 - bits * (static_cast<int>(x % perByte) + 1);
                row[x / perByte] |= static_cast<uint8_t>(e.palette->indices[first + x] << shift);
            }
        } else {
            std::copy_n(&image.pixels[first * image.channels], rowBytes, row.begin());
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
}

// libpng reports an error by a jump back into this function, which holds nothing to destroy.
bool RunLibpng(const Encoding& e) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    WriteImage(png, info, e);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool EncodePng(const render::Image& image, std::vector<uint8_t>* out, std::string* error) {
    if (image.width <= 0 || image.height <= 0 || (image.channels != 1 && image.channels != 3)) {
        if (error) *error = "the image has no pixels";
        return false;
    }
    Palette palette;
    Encoding e;
    e.image = &image;
    e.out = out;
    if (MakePalette(image, &palette)) {
        e.palette = &palette;
        for (uint32_t c : palette.colours) {
            e.colours.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                          static_cast<png_byte>(c)});
        }
    }
    out->clear();
    if (RunLibpng(e)) return true;
    out->clear();
    if (error) *error = "libpng could not write the image";
    return false;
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
