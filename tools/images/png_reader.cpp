// PNG input through libpng, a row at a time: grey, grey with alpha, RGB and RGBA at 8 or 16 bits
// (palettes and low bit depths are expanded by libpng). Alpha is composited onto white paper. An
// interlaced file is decoded whole on its first row, as its rows come complete only at the end.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "images/format_readers.h"
#include "images/png_rows.h"

namespace bandjet::images {

namespace {

constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
constexpr uint64_t kMaxDeflateRatio = 1032;

// Chunk names of five bytes each (the name and a zero): everything but the header, palette,
// transparency, colour profile, resolution, data and end.
constexpr png_byte kUnusedChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0"
                                     "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

}  // namespace

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteInput* input = nullptr;
    std::string error;
    std::string profileProblem;  // libpng's complaint about the iCCP chunk, which it then drops
    int channels = 0;
    int depth = 0;
    size_t rowBytes = 0;
    bool interlaced = false;
    int fileDepth = 0;          // the file's own depth and colour type, before libpng's expansion
    int fileColourType = 0;
    PngFraming framing;         // the chunks libpng has read, followed byte by byte
    PngRows* plainRows = nullptr;
    std::vector<uint8_t> row;
    std::vector<uint8_t> whole;  // an interlaced image, decoded on its first row
};

void DestroyReader(PngReader* reader) {
    if (reader == nullptr) return;
    EndPngRows(reader->plainRows);
    if (reader->png != nullptr) png_destroy_read_struct(&reader->png, &reader->info, nullptr);
    delete reader;
}

namespace {

void ReadFromInput(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (TakeBytes(*reader->input, out, length) != length) {
        png_error(png, reader->input->error != 0 ? std::strerror(reader->input->error)
                                                 : "file ends inside the image data");
    }
    FollowPngBytes(reader->framing, out, length);
}

void RecordError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    reader->error = message;
    png_longjmp(png, 1);
}

// Warnings are passed over, but for the colour profile's: a dropped profile is worth saying.
void RecordWarning(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    if (reader->profileProblem.empty() && std::strncmp(message, "iCCP", 4) == 0) reader->profileProblem = message;
}

// The header and the size checks; nothing with a destructor lives in this frame after setjmp.
bool ReadHeader(PngReader* reader, png_uint_32* width, png_uint_32* height, std::string* refusal) {
    png_structp png = reader->png;
    png_infop info = reader->info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Deflate codes at most 1032 bytes into one, so image data larger than that many times the
    // file cannot be in it: such a size is refused before anything is decoded.
    const uint64_t rawBytes = static_cast<uint64_t>(png_get_rowbytes(png, info)) * *height;
    const int64_t left = BytesLeft(*reader->input);
    if (left >= 0 && rawBytes > kMaxDeflateRatio * static_cast<uint64_t>(left)) {
        *refusal = "image size " + std::to_string(*width) + " x " + std::to_string(*height) +
                   " is more than the file can hold";
        return true;
    }
    *refusal = CheckImageSize(*width, *height);
    if (!refusal->empty()) return true;
    reader->fileDepth = png_get_bit_depth(png, info);
    reader->fileColourType = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8 bits, tRNS to alpha
    reader->interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    reader->channels = png_get_channels(png, info);
    reader->depth = png_get_bit_depth(png, info);
    reader->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool DecodeRow(PngReader* reader, png_bytep row) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_read_row(reader->png, row, nullptr);
    return true;
}

bool DecodeWhole(PngReader* reader, png_bytep* rows) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_read_image(reader->png, rows);
    return true;
}

}  // namespace

std::string StartPngPage(ImageSource& source, bool* more) {
    *more = false;
    if (source.pages > 0) return {};  // a PNG file holds one picture
    auto* reader = new PngReader;
    source.png.reset(reader);
    reader->input = &source.input;
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, RecordError, RecordWarning);
    if (reader->png != nullptr) reader->info = png_create_info_struct(reader->png);
    if (reader->info == nullptr) return "out of memory";
    png_set_read_fn(reader->png, reader, ReadFromInput);
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    // Fuzzing only: mutated bytes then reach the reader's own checks instead of failing a CRC.
    png_set_crc_action(reader->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(reader->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    // The limits are checked after the header, with a message that names them. libpng holds an
    // ancillary chunk whole while it reads it, at whatever length the chunk declares, so the
    // ones printing has no use for are passed over unread and the rest are bounded.
    png_set_user_limits(reader->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(reader->png, kMaxChunkBytes);
    png_set_keep_unknown_chunks(reader->png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks,
                                static_cast<int>(sizeof kUnusedChunks / 5));
    png_uint_32 width = 0, height = 0;
    std::string refusal;
    if (!ReadHeader(reader, &width, &height, &refusal)) return "not a readable PNG image: " + reader->error;
    if (!refusal.empty()) return refusal;
    png_charp profileName = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    int compression = 0;
    if (png_get_iCCP(reader->png, reader->info, &profileName, &compression, &profile, &profileLength) != 0) {
        source.iccProfile.assign(profile, profile + profileLength);
    }
    source.profileProblem = reader->profileProblem;
    if (reader->interlaced) {
        // Its rows come complete only with the last pass, so the whole picture is decoded at once.
        const uint64_t need = (reader->rowBytes + sizeof(png_bytep)) * uint64_t{height};
        if (!decode::WithinBudget(need, source.maxMemory)) {
            return decode::BudgetRefusal("decoding this interlaced " + std::to_string(width) + " x " +
                                             std::to_string(height) + " image",
                                         need, source.maxMemory);
        }
    }
    // A plain picture's image data is read past libpng's row loop (see png_rows.h), once the bytes
    // libpng took are known to end where that data starts; anything else stays with libpng.
    if (source.plainPngRows && !reader->interlaced && reader->fileDepth >= 8 &&
        reader->fileColourType != PNG_COLOR_TYPE_PALETTE && png_get_valid(reader->png, reader->info, PNG_INFO_tRNS) == 0 &&
        AtImageData(reader->framing)) {
        const auto bytesPerPixel = static_cast<uint32_t>(reader->channels * reader->depth / 8);
        if (reader->rowBytes == size_t{width} * bytesPerPixel) {
            reader->plainRows = StartPngRows(source.input, reader->framing, width, height, bytesPerPixel, source.readAhead);
        }
    }
    source.page.width = static_cast<int32_t>(width);
    source.page.height = static_cast<int32_t>(height);
    source.page.kind = reader->channels >= 3 ? print::PixelKind::Rgb : print::PixelKind::Grey;
    // pHYs in pixels per metre; a unit of 0 gives only the pixels' aspect ratio.
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(reader->png, reader->info, &xPerMetre, &yPerMetre, &unit) != 0 &&
        unit == PNG_RESOLUTION_METER && xPerMetre > 0 && yPerMetre > 0) {
        source.page.xPpi = xPerMetre * 0.0254;
        source.page.yPpi = yPerMetre * 0.0254;
    }
    *more = true;
    return {};
}

std::string ReadPngRow(ImageSource& source, uint16_t* samples) {
    PngReader* reader = source.png.get();
    const uint8_t* in = nullptr;
    if (reader->interlaced) {
        if (reader->whole.empty()) {
            const auto height = static_cast<size_t>(source.page.height);
            reader->whole.resize(reader->rowBytes * height);
            std::vector<png_bytep> rows(height);
            for (size_t y = 0; y < height; ++y) rows[y] = reader->whole.data() + reader->rowBytes * y;
            if (!DecodeWhole(reader, rows.data())) return "not a readable PNG image: " + reader->error;
        }
        in = reader->whole.data() + reader->rowBytes * static_cast<size_t>(source.rowsRead);
    } else if (reader->plainRows != nullptr) {
        std::string error;
        in = NextPngRow(reader->plainRows, &error);
        if (in == nullptr) return "not a readable PNG image: " + error;
    } else {
        reader->row.resize(reader->rowBytes);
        if (!DecodeRow(reader, reader->row.data())) return "not a readable PNG image: " + reader->error;
        in = reader->row.data();
    }
    const int channels = reader->channels;
    const bool alpha = channels == 2 || channels == 4;
    const int colourChannels = channels >= 3 ? 3 : 1;
    const bool wide = reader->depth == 16;
    if (!alpha && !wide) {
        // The common case, on the reader's thread of a print: a loop the compiler vectorises.
        const size_t count = static_cast<size_t>(source.page.width) * static_cast<size_t>(channels);
        for (size_t i = 0; i < count; ++i) samples[i] = static_cast<uint16_t>(in[i] * 257u);
        return {};
    }
    for (int32_t x = 0; x < source.page.width; ++x) {
        uint32_t value[4];
        for (int c = 0; c < channels; ++c) {
            value[c] = wide ? (uint32_t{in[0]} << 8) | in[1] : in[0] * 257u;
            in += wide ? 2 : 1;
        }
        for (int c = 0; c < colourChannels; ++c) {
            *samples++ = alpha ? OverWhite(value[c], value[channels - 1]) : static_cast<uint16_t>(value[c]);
        }
    }
    return {};
}

}  // namespace bandjet::images
