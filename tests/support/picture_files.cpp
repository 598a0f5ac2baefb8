/*
 * Encodes 8-bit pictures as PNG, JPEG and TIFF files, with an ICC profile embedded when one is
 * given. Samples are read as interleaved rows without padding, top row first, each width times
 * channels bytes long. PNG and JPEG are built up in memory and then written in one go, while
 * libtiff writes to the path itself. CMYK goes into JPEG and TIFF, but is refused for PNG.
 */
#include "picture_files.h"

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>  // after stdio

namespace bandjet::print::testing {
namespace {

// libpng delivers its output in pieces, and the io pointer is the vector that WritePng registered.
void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Has nothing to do, but must be there: given a null flush function, libpng falls back to one that
// treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// Most significant byte first, as PNG stores its numbers: 258 becomes 0, 0, 1, 2.
void PutUint32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error(path + ": cannot write");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

void WritePng(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile,
              int pixelsPerInch) {
    if (picture.kind == PixelKind::Cmyk) throw std::runtime_error(path + ": a PNG holds no CMYK");
    const int channels = ChannelCount(picture.kind);
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, PngWriteToVector, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (pixelsPerInch > 0) {
        // PNG counts pixels per metre: 300 per inch is 11811.02, stored as 11811.
        const auto perMetre = static_cast<png_uint_32>(std::lround(pixelsPerInch / 0.0254));
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < picture.height; ++y) {
        png_write_row(png, picture.samples.data() + static_cast<size_t>(y) * picture.width * channels);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!profile.empty()) {
        // The iCCP chunk goes right after the header (8 bytes of signature, 25 of IHDR).
        std::vector<uint8_t> data = {'i', 'C', 'C', 'P', 'c', 'a', 'm', 'e', 'r', 'a', 0, 0};
        // compressBound gives the worst case to allocate for; compress then sets packedSize to the
        // bytes really used, and only those go into the chunk.
        uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
        std::vector<uint8_t> packed(packedSize);
        compress(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size()));
        data.insert(data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
        std::vector<uint8_t> chunk;
        // The chunk's length leaves out the four type letters at the start of data, but the
        // checksum below covers them.
        PutUint32(chunk, static_cast<uint32_t>(data.size() - 4));
        chunk.insert(chunk.end(), data.begin(), data.end());
        PutUint32(chunk, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
        // The profile has to come before the palette and the image data. A chunk carries its own
        // length and checksum, so putting one in changes nothing in its neighbours.
        bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    }
    WriteBytes(path, bytes);
}

std::vector<uint8_t> JpegBytes(const Picture8& picture, const std::vector<uint8_t>& profile, const JpegStyle& style) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it with a larger one as the data grows. The
    // pointer and size are final only after jpeg_finish_compress, and the caller releases the
    // memory with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    const bool cmyk = picture.kind == PixelKind::Cmyk;
    info.input_components = ChannelCount(picture.kind);
    info.in_color_space = cmyk ? JCS_CMYK : picture.kind == PixelKind::Grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set before; they also reset the
    // quality, sampling, marker and density fields, so those are set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, style.quality, TRUE);
    if (!style.subsampled) {
        // By default libjpeg stores the colour of an RGB picture at half size both ways; factors
        // of 1 keep it at full size.
        for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    // libjpeg marks CMYK with an Adobe marker, whose inks are stored inverted.
    const bool inverted = cmyk && style.adobe;
    if (cmyk) info.write_Adobe_marker = inverted ? TRUE : FALSE;
    if (style.dotsPerInch > 0) {
        // Unit 1 means dots per inch.
        info.density_unit = 1;
        info.X_density = info.Y_density = static_cast<UINT16>(style.dotsPerInch);
    }
    if (style.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Belongs between the start and the first scanline. A marker holds less than 64 KB, so libjpeg
    // spreads a larger profile over several.
    if (!profile.empty()) jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned>(profile.size()));
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * info.input_components);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = picture.samples.data() + row.size() * static_cast<size_t>(y);
        // With the marker, an ink value of 30 is stored as 225; without it the inks go in as they
        // are.
        for (size_t i = 0; i < row.size(); ++i) row[i] = inverted ? static_cast<uint8_t>(255 - in[i]) : in[i];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

void WriteJpeg(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile,
               const JpegStyle& style) {
    WriteBytes(path, JpegBytes(picture, profile, style));
}

// CMYK needs no inversion here: in a separated TIFF 0 means no ink, as in the picture.
void WriteTiff(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) throw std::runtime_error(path + ": cannot write");
    const int channels = ChannelCount(picture.kind);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, picture.kind == PixelKind::Cmyk   ? PHOTOMETRIC_SEPARATED
                                        : picture.kind == PixelKind::Grey ? PHOTOMETRIC_MINISBLACK
                                                                          : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A picture of 40 rows gets strips of 16, 16 and 8.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    if (!profile.empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    }
    const size_t rowBytes = static_cast<size_t>(picture.width) * channels;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < picture.height; ++y) {
        // TIFFWriteScanline wants a buffer it may change, so it gets a copy and the picture stays
        // as it was.
        std::memcpy(row.data(), picture.samples.data() + rowBytes * static_cast<size_t>(y), rowBytes);
        TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    // Closing writes out the last strip and the directory with the fields, without which the file
    // can't be read.
    TIFFClose(tiff);
}

}  // namespace bandjet::print::testing
