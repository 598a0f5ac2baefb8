// PNG input through libpng: grey, grey with alpha, RGB and RGBA at 8 or 16 bits (palettes and
// low bit depths are expanded by libpng). Alpha is composited onto white paper.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "print/image.h"
#include "print/image_limits.h"

namespace bandjet::print {
namespace {

constexpr uint64_t kMaxDeflateRatio = 1032;

struct PngSource {
    const std::vector<uint8_t>* bytes;
    size_t offset;
    std::string error;
    std::vector<uint8_t> pixels;  // heap storage, so a longjmp leaves it in a defined state
    std::vector<png_bytep> rows;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes->size() - source->offset < length) {
        png_error(png, "file ends inside the image data");
    }
    std::memcpy(out, source->bytes->data() + source->offset, length);
    source->offset += length;
}

void RecordError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    source->error = message;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Runs libpng over the bytes; nothing with a destructor lives in this frame after setjmp.
bool ReadPngRows(PngSource* source, png_uint_32* width, png_uint_32* height, int* channels,
                 int* depth) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, RecordError,
                                             IgnoreWarning);
    if (png == nullptr) {
        source->error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        source->error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, ReadFromMemory);
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    // Fuzzing only: mutated bytes then reach the reader's own checks instead of failing a CRC.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    // Deflate codes at most 1032 bytes into one, so image data larger than that many times the
    // file cannot be in it: such a size is refused before anything is allocated for the rows.
    const uint64_t rawBytes = static_cast<uint64_t>(png_get_rowbytes(png, info)) * png_get_image_height(png, info);
    if (rawBytes > kMaxDeflateRatio * source->bytes->size()) png_error(png, "image size is more than the file can hold");
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8 bits, tRNS to alpha
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *channels = png_get_channels(png, info);
    *depth = png_get_bit_depth(png, info);
    if (static_cast<uint64_t>(*width) * *height > kMaxImagePixels) {
        png_error(png, "image too large");
    }
    const size_t rowBytes = png_get_rowbytes(png, info);
    source->pixels.resize(rowBytes * *height);
    source->rows.resize(*height);
    for (png_uint_32 y = 0; y < *height; ++y) source->rows[y] = source->pixels.data() + rowBytes * y;
    png_read_image(png, source->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Light value v seen through coverage a onto white paper.
uint16_t OverWhite(uint32_t v, uint32_t a) {
    return static_cast<uint16_t>((v * a + 65535u * (65535u - a) + 32767u) / 65535u);
}

}  // namespace

ImageResult DecodePng(const std::vector<uint8_t>& bytes) {
    ImageResult result;
    auto source = std::make_unique<PngSource>();
    source->bytes = &bytes;
    source->offset = 0;
    png_uint_32 width = 0, height = 0;
    int channels = 0, depth = 0;
    if (!ReadPngRows(source.get(), &width, &height, &channels, &depth)) {
        result.error = "not a readable PNG image: " + source->error;
        return result;
    }
    const bool colour = channels >= 3;
    const bool alpha = channels == 2 || channels == 4;
    result.image = MakeImage(static_cast<int32_t>(width), static_cast<int32_t>(height),
                             colour ? PixelKind::Rgb : PixelKind::Grey);
    const int colourChannels = colour ? 3 : 1;
    const int sampleBytes = depth == 16 ? 2 : 1;
    uint16_t* out = result.image.samples.data();
    for (png_uint_32 y = 0; y < height; ++y) {
        const uint8_t* in = source->rows[y];
        for (png_uint_32 x = 0; x < width; ++x) {
            uint32_t value[4];
            for (int c = 0; c < channels; ++c) {
                value[c] = sampleBytes == 2 ? (uint32_t{in[0]} << 8) | in[1] : in[0] * 257u;
                in += sampleBytes;
            }
            for (int c = 0; c < colourChannels; ++c) {
                *out++ = alpha ? OverWhite(value[c], value[channels - 1])
                               : static_cast<uint16_t>(value[c]);
            }
        }
    }
    return result;
}

}  // namespace bandjet::print
