// TIFF input through libtiff, a row at a time: grey (black or white is zero), palette, RGB and
// CMYK at 1 to 16 bits, in strips or tiles, samples interleaved or in planes, with an alpha
// channel composited onto white. Every directory of the file is a page, with its own ICC profile.
// A file is read in place; standard input, which cannot seek, is read into memory first.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "images/format_readers.h"

namespace bandjet::images {

namespace {

// No single buffer libtiff allocates for a strip or tile may exceed this, nor one band of rows.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{256} << 20;

}  // namespace

struct TiffReader {
    TIFF* tiff = nullptr;
    std::FILE* file = nullptr;     // read in place when not null
    std::vector<uint8_t> bytes;    // otherwise the whole file
    uint64_t position = 0;
    std::string error;

    // The page under way.
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t bits = 8;
    uint16_t samples = 1;       // per pixel, extra samples included
    uint32_t sampleScale = 1;   // 65535 over the largest sample value, a whole number for 1 to 16 bits
    int colourSamples = 1;
    int alpha = 0;              // 0 none, 1 associated (premultiplied), 2 unassociated
    bool planes = false;        // samples in separate planes
    bool tiled = false;
    uint32_t chunkWidth = 0;    // tile width, or the page width for strips
    uint32_t chunkRows = 0;     // tile length or rows per strip
    tmsize_t scanlineBytes = 0; // one row of interleaved strips, read a row at a time
    std::vector<uint16_t> colourMap[3];
    std::vector<uint8_t> chunk;     // one strip or tile as decoded
    std::vector<uint16_t> band;     // decoded rows of the band under way, samples at 16 bits
    uint32_t bandStart = 0;
    uint32_t bandRows = 0;
};

void DestroyReader(TiffReader* reader) {
    if (reader == nullptr) return;
    if (reader->tiff != nullptr) TIFFClose(reader->tiff);
    delete reader;
}

namespace {

TiffReader* ReaderOf(thandle_t handle) { return static_cast<TiffReader*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t size) {
    TiffReader* reader = ReaderOf(handle);
    if (size <= 0) return 0;
    if (reader->file != nullptr) return static_cast<tmsize_t>(std::fread(out, 1, static_cast<size_t>(size), reader->file));
    if (reader->position >= reader->bytes.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(size), reader->bytes.size() - static_cast<size_t>(reader->position));
    std::memcpy(out, reader->bytes.data() + reader->position, n);
    reader->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

uint64_t SizeProc(thandle_t handle) {
    TiffReader* reader = ReaderOf(handle);
    if (reader->file == nullptr) return reader->bytes.size();
    struct stat status;
    return fstat(fileno(reader->file), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    TiffReader* reader = ReaderOf(handle);
    if (reader->file != nullptr) {
        if (fseeko(reader->file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
        return static_cast<toff_t>(ftello(reader->file));
    }
    const uint64_t base = whence == SEEK_CUR ? reader->position : whence == SEEK_END ? reader->bytes.size() : 0;
    reader->position = base + offset;
    return reader->position;
}

int CloseProc(thandle_t) { return 0; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int RecordError(TIFF*, void* data, const char*, const char* format, va_list args) {
    auto* reader = static_cast<TiffReader*>(data);
    if (reader->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        reader->error = text;
    }
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first strip or tile whose data lies past the end of the file, named with where it was
// said to be, or "": libtiff would report it only as a read error at a row.
std::string ChunkPastEnd(TiffReader& r) {
    const uint64_t fileSize = SizeProc(&r);
    const bool tiled = TIFFIsTiled(r.tiff) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(r.tiff) : TIFFNumberOfStrips(r.tiff);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t bytes = TIFFGetStrileByteCount(r.tiff, i);
        const uint64_t offset = TIFFGetStrileOffset(r.tiff, i);
        if (bytes == 0 || (offset <= fileSize && bytes <= fileSize - offset)) continue;
        return std::string(tiled ? "tile " : "strip ") + std::to_string(i + 1) + " of " + std::to_string(count) +
               " lies past the end of the file: " + std::to_string(bytes) + " bytes at offset " + std::to_string(offset) +
               ", in a file of " + std::to_string(fileSize) + " bytes";
    }
    return {};
}

std::string Unreadable(TiffReader& reader) {
    return "not a readable TIFF image: " + (reader.error.empty() ? std::string("decoding failed") : reader.error);
}

// The page's layout from its tags, or why it cannot be printed.
std::string ReadLayout(TiffReader& r, uint32_t* width, uint32_t* height, print::PixelKind* kind) {
    TIFF* tiff = r.tiff;
    uint16_t format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, height)) {
        return "TIFF page without its width or height";
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &r.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &r.photometric)) {
        r.photometric = r.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    if (format != SAMPLEFORMAT_UINT) return "TIFF samples that are not unsigned integers are not supported";
    if (r.bits != 1 && r.bits != 2 && r.bits != 4 && r.bits != 8 && r.bits != 16) {
        return "TIFF samples of " + std::to_string(r.bits) + " bits are not supported (1, 2, 4, 8 or 16)";
    }
    r.sampleScale = 65535u / ((1u << r.bits) - 1);
    if (r.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libtiff turns JPEG-coded YCbCr into RGB itself.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        r.photometric = PHOTOMETRIC_RGB;
    }
    switch (r.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: r.colourSamples = 1; *kind = print::PixelKind::Grey; break;
        case PHOTOMETRIC_PALETTE: r.colourSamples = 1; *kind = print::PixelKind::Rgb; break;
        case PHOTOMETRIC_RGB: r.colourSamples = 3; *kind = print::PixelKind::Rgb; break;
        case PHOTOMETRIC_SEPARATED: {
            uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
            if (inkSet != INKSET_CMYK) return "TIFF inks other than CMYK are not supported";
            r.colourSamples = 4;
            *kind = print::PixelKind::Cmyk;
            break;
        }
        default:
            return "TIFF colour space " + std::to_string(r.photometric) +
                   " is not supported (grey, palette, RGB or CMYK)";
    }
    if (r.samples < r.colourSamples || r.samples > 8) {
        return "TIFF page has " + std::to_string(r.samples) + " samples per pixel for " +
               std::to_string(r.colourSamples) + " colour samples";
    }
    if (r.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (r.bits > 8 || !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            return "TIFF palette page without a colour map of at most 8 bits";
        }
        const size_t entries = size_t{1} << r.bits;
        r.colourMap[0].assign(red, red + entries);
        r.colourMap[1].assign(green, green + entries);
        r.colourMap[2].assign(blue, blue + entries);
    }
    r.alpha = 0;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (r.samples > r.colourSamples && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0) {
        r.alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA ? 1 : extra[0] == EXTRASAMPLE_UNASSALPHA ? 2 : 0;
    }
    r.planes = planar == PLANARCONFIG_SEPARATE && r.samples > 1;
    r.tiled = TIFFIsTiled(tiff) != 0;
    if (r.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &r.chunkWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &r.chunkRows);
        if (r.chunkWidth == 0 || r.chunkRows == 0) return "TIFF tiles without a size";
    } else {
        r.chunkWidth = *width;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &r.chunkRows);
    }
    if (r.chunkRows == 0 || r.chunkRows > *height) r.chunkRows = *height;
    r.band.clear();
    r.bandStart = r.bandRows = 0;
    return {};
}

// Sample i of a packed row of bits-wide samples, times scale: at 16 bits with the page's
// sampleScale, or as it is with 1 (a palette index).
uint16_t SampleAt(const uint8_t* row, size_t i, int bits, uint32_t scale) {
    uint32_t v;
    switch (bits) {
        case 16: {
            uint16_t word;
            std::memcpy(&word, row + 2 * i, 2);  // libtiff gives samples in the machine's order
            return word;
        }
        case 8: v = row[i]; break;
        default: {
            const size_t bit = i * static_cast<size_t>(bits);
            v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        }
    }
    return static_cast<uint16_t>(v * scale);
}

// Decodes the strips or tiles of the band holding row y into r.band.
bool DecodeBand(TiffReader& r, uint32_t width, uint32_t height, uint32_t y) {
    const uint32_t start = y / r.chunkRows * r.chunkRows;
    const uint32_t rows = std::min(r.chunkRows, height - start);
    const int samples = r.samples;
    const int bits = r.bits;
    const size_t rowSamples = static_cast<size_t>(width) * samples;
    r.band.assign(rowSamples * rows, 0);
    const tmsize_t chunkBytes = r.tiled ? TIFFTileSize(r.tiff) : TIFFStripSize(r.tiff);
    if (chunkBytes <= 0) return false;
    if (chunkBytes > kMaxTiffAllocation) {
        r.error = "a strip or tile of " + std::to_string(chunkBytes) + " bytes is larger than the " +
                  std::to_string(kMaxTiffAllocation >> 20) + " MiB allowed";
        return false;
    }
    r.chunk.resize(static_cast<size_t>(chunkBytes));
    const tmsize_t rowBytes = r.tiled ? TIFFTileRowSize(r.tiff) : TIFFScanlineSize(r.tiff);
    // Only the first sample of a palette pixel is an index; an alpha after it is scaled as any sample.
    const bool index = r.photometric == PHOTOMETRIC_PALETTE;
    const uint32_t scale = r.sampleScale;
    const int planeCount = r.planes ? samples : 1;
    const int chunkSamples = r.planes ? 1 : samples;
    for (int plane = 0; plane < planeCount; ++plane) {
        for (uint32_t x0 = 0; x0 < width; x0 += r.chunkWidth) {
            const auto sample = static_cast<uint16_t>(plane);
            const tmsize_t got = r.tiled
                ? TIFFReadEncodedTile(r.tiff, TIFFComputeTile(r.tiff, x0, start, 0, sample), r.chunk.data(), chunkBytes)
                : TIFFReadEncodedStrip(r.tiff, TIFFComputeStrip(r.tiff, start, sample), r.chunk.data(), chunkBytes);
            if (got < 0) return false;
            const uint32_t columns = std::min(r.chunkWidth, width - x0);
            for (uint32_t row = 0; row < rows; ++row) {
                if (static_cast<tmsize_t>(row + 1) * rowBytes > got) {
                    r.error = "a strip or tile holds fewer rows than its size says";
                    return false;
                }
                const uint8_t* in = r.chunk.data() + static_cast<size_t>(row) * static_cast<size_t>(rowBytes);
                uint16_t* out = r.band.data() + row * rowSamples + static_cast<size_t>(x0) * samples;
                for (uint32_t c = 0; c < columns; ++c) {
                    for (int s = 0; s < chunkSamples; ++s) {
                        const uint32_t factor = index && plane + s == 0 ? 1 : scale;
                        out[c * samples + plane + s] = SampleAt(in, static_cast<size_t>(c) * chunkSamples + s, bits, factor);
                    }
                }
            }
        }
    }
    r.bandStart = start;
    r.bandRows = rows;
    return true;
}

}  // namespace

std::string StartTiffPage(ImageSource& source, bool* more) {
    *more = false;
    if (source.pages == 0) {
        auto* reader = new TiffReader;
        source.tiff.reset(reader);
        // A file that can seek is read in place, from its start; anything else is taken whole.
        if (source.file != nullptr && fseeko(source.file, 0, SEEK_SET) == 0) {
            reader->file = source.file;
        } else {
            if (InputPosition(source.input) != 0) return "a TIFF image must be read from its start";
            // The copy grows by doubling, so it may take twice what it holds.
            if (!TakeRest(source.input, reader->bytes, source.maxMemory / 2)) {
                return "a TIFF image read from a pipe is held whole, and this one is larger than half the memory "
                       "budget of " + decode::MemoryText(source.maxMemory) + " (give the file's name instead)";
            }
            if (source.input.error != 0) return std::strerror(source.input.error);
        }
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, RecordError, reader);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, reader);
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, source.maxMemory != 0 ? std::min<tmsize_t>(kMaxTiffAllocation, static_cast<tmsize_t>(source.maxMemory))
                                           : kMaxTiffAllocation);
        reader->tiff = TIFFClientOpenExt(source.name.c_str(), "rm", reader, ReadProc, WriteProc, SeekProc, CloseProc,
                                         SizeProc, MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
        if (reader->tiff == nullptr) return Unreadable(*reader);
    } else {
        TiffReader& reader = *source.tiff;
        reader.error.clear();
        if (!TIFFReadDirectory(reader.tiff)) {
            if (!reader.error.empty()) return Unreadable(reader);
            return {};
        }
    }
    TiffReader& reader = *source.tiff;
    uint32_t width = 0, height = 0;
    print::PixelKind kind = print::PixelKind::Grey;
    if (std::string error = ReadLayout(reader, &width, &height, &kind); !error.empty()) return error;
    if (std::string error = CheckImageSize(width, height); !error.empty()) return error;
    if (width == 0 || height == 0) return "TIFF page of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (std::string error = ChunkPastEnd(reader); !error.empty()) return "not a readable TIFF image: " + error;
    const uint64_t bandBytes = uint64_t{reader.chunkRows} * width * reader.samples * 2;
    const bool scanlines = !reader.tiled && !reader.planes;
    if (!scanlines && bandBytes > static_cast<uint64_t>(kMaxTiffAllocation)) {
        return "TIFF strips or tiles of " + std::to_string(reader.chunkRows) + " rows are too large to decode (at most " +
               std::to_string(kMaxTiffAllocation >> 20) + " MiB a band)";
    }
    // A band of strips or tiles is decoded whole: the largest strip or tile as libtiff gives it,
    // and the band's rows at 16 bits a sample.
    if (!scanlines) {
        const tmsize_t chunk = reader.tiled ? TIFFTileSize(reader.tiff) : TIFFStripSize(reader.tiff);
        const uint64_t need = bandBytes + static_cast<uint64_t>(chunk > 0 ? chunk : 0);
        if (!decode::WithinBudget(need, source.maxMemory)) {
            return decode::BudgetRefusal("decoding this TIFF page's " + std::string(reader.tiled ? "tiles" : "strips") +
                                             " of " + std::to_string(reader.chunkRows) + " rows",
                                         need, source.maxMemory);
        }
    }
    reader.scanlineBytes = scanlines ? TIFFScanlineSize(reader.tiff) : 0;
    uint32_t profileLength = 0;
    const uint8_t* profile = nullptr;
    if (TIFFGetField(reader.tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile != nullptr) {
        source.iccProfile.assign(profile, profile + profileLength);
    }
    source.page.width = static_cast<int32_t>(width);
    source.page.height = static_cast<int32_t>(height);
    source.page.kind = kind;
    // XResolution and YResolution per inch (unit 2, the default) or centimetre (3); unit 1 gives
    // only the pixels' aspect ratio.
    float xResolution = 0, yResolution = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(reader.tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_NONE && TIFFGetField(reader.tiff, TIFFTAG_XRESOLUTION, &xResolution) &&
        xResolution > 0) {
        if (!TIFFGetField(reader.tiff, TIFFTAG_YRESOLUTION, &yResolution) || !(yResolution > 0)) {
            yResolution = xResolution;
        }
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1;
        source.page.xPpi = xResolution * perInch;
        source.page.yPpi = yResolution * perInch;
    }
    *more = true;
    return {};
}

std::string ReadTiffRow(ImageSource& source, uint16_t* samples) {
    TiffReader& r = *source.tiff;
    const auto width = static_cast<uint32_t>(source.page.width);
    const auto height = static_cast<uint32_t>(source.page.height);
    const auto y = static_cast<uint32_t>(source.rowsRead);
    const int samplesPerPixel = r.samples;
    const size_t rowSamples = static_cast<size_t>(width) * samplesPerPixel;
    const uint16_t* in = nullptr;
    if (!r.tiled && !r.planes) {
        // Interleaved strips are decoded a row at a time.
        if (r.scanlineBytes <= 0) return Unreadable(r);
        r.chunk.resize(static_cast<size_t>(r.scanlineBytes));
        if (TIFFReadScanline(r.tiff, r.chunk.data(), y, 0) < 0) return Unreadable(r);
        r.band.resize(rowSamples);
        const bool index = r.photometric == PHOTOMETRIC_PALETTE;
        const int bits = r.bits;
        const uint32_t scale = r.sampleScale;
        for (size_t i = 0; i < rowSamples; ++i) {
            r.band[i] = SampleAt(r.chunk.data(), i, bits, index && i % samplesPerPixel == 0 ? 1 : scale);
        }
        in = r.band.data();
    } else {
        if (r.band.empty() || y < r.bandStart || y >= r.bandStart + r.bandRows) {
            if (!DecodeBand(r, width, height, y)) return Unreadable(r);
        }
        in = r.band.data() + (y - r.bandStart) * rowSamples;
    }
    for (uint32_t x = 0; x < width; ++x, in += samplesPerPixel) {
        const uint32_t a = r.alpha != 0 ? in[r.colourSamples] : 65535;
        uint16_t colour[4] = {};
        switch (r.photometric) {
            case PHOTOMETRIC_MINISWHITE: colour[0] = static_cast<uint16_t>(65535 - in[0]); break;
            case PHOTOMETRIC_PALETTE:
                for (int c = 0; c < 3; ++c) colour[c] = r.colourMap[c][in[0]];
                break;
            default:
                for (int c = 0; c < r.colourSamples; ++c) colour[c] = in[c];
        }
        const int count = print::ChannelCount(source.page.kind);
        for (int c = 0; c < count; ++c) {
            uint32_t v = colour[c];
            if (source.page.kind == print::PixelKind::Cmyk) {
                // Ink where the page is transparent is no ink at all.
                if (r.alpha == 2) v = v * a / 65535u;
                else if (r.alpha == 1) v = std::min(v, a);
            } else if (r.alpha == 2) {
                v = OverWhite(v, a);
            } else if (r.alpha == 1) {
                v = std::min<uint32_t>(v + (65535u - a), 65535u);
            }
            *samples++ = static_cast<uint16_t>(v);
        }
    }
    return {};
}

}  // namespace bandjet::images
