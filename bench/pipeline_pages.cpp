// The benchmark's pages: smooth colour fields with grain for the photo, lines of strokes for text.
#include "pipeline_pages.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bandjet::bench {
namespace {

// Starts the grain and feeds the word layout in TextInk, so equal page settings give equal bytes
// on every run. It must not be zero, or Grain would return zero for ever.
constexpr uint32_t kSeed = 20261220;

// A small fast generator, so a page of grain costs little next to what is measured.
struct Grain {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// The photo's colour at (x, y) of a page, sampled at fraction (u, v) of its width and height:
// slow waves across the page in each channel, and grain of about 12 steps.
struct PhotoField {
    // One value per column and one per row for each channel: the waves are a part in x plus a part
    // in y, so Rgb needs two lookups and no sine.
    std::vector<float> across[3];
    std::vector<float> down[3];
    PhotoField(int width, int height) {
        for (int c = 0; c < 3; ++c) {
            across[c].resize(static_cast<size_t>(width));
            down[c].resize(static_cast<size_t>(height));
            for (int x = 0; x < width; ++x) {
                const double u = static_cast<double>(x) / width;
                // The swing is at most 100 here and 85 in down, so 128 plus both can run from -57
                // to 313, which Rgb has to clamp before it narrows to a byte.
                across[c][x] = static_cast<float>(70 * std::sin(6.3 * u * (c + 1) + c) + 30 * std::sin(29 * u + 2 * c));
            }
            for (int y = 0; y < height; ++y) {
                const double v = static_cast<double>(y) / height;
                down[c][y] = static_cast<float>(60 * std::cos(4.1 * v * (3 - c) + c) + 25 * std::sin(17 * v + c));
            }
        }
    }
    // Draws three grain values per pixel, so the colour depends on the order of the calls as well
    // as on x and y. The callers here go row by row from the left with a Grain fresh from kSeed;
    // another order would give a different photo.
    void Rgb(int x, int y, Grain& grain, uint8_t rgb[3]) const {
        for (int c = 0; c < 3; ++c) {
            const float value = 128 + across[c][x] + down[c][y] + static_cast<float>(grain.Next() % 25) - 12;
            rgb[c] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
        }
    }
};

// Moves half of the grey that the three inks share into black. For RGB 200, 100, 50 the inks are
// 55, 155 and 205, k is 55 / 2 = 27, and the result is 28, 128, 178, 27. As k is at most half of
// the smallest ink, no subtraction goes below zero.
void RgbToCmyk(const uint8_t rgb[3], uint8_t* cmyk) {
    const int c = 255 - rgb[0], m = 255 - rgb[1], y = 255 - rgb[2];
    const int k = std::min({c, m, y}) / 2;
    cmyk[0] = static_cast<uint8_t>(c - k);
    cmyk[1] = static_cast<uint8_t>(m - k);
    cmyk[2] = static_cast<uint8_t>(y - k);
    cmyk[3] = static_cast<uint8_t>(k);
}

// Whether pixel (x, y) of the text page has ink: lines of words within margins, each word a row
// of glyph-sized cells of strokes.
bool TextInk(int x, int y, int width, int height, int dpi) {
    const int margin = std::min(dpi / 2, std::min(width, height) / 16);
    // At 600 dpi a line is 100 rows, and capTop and baseline below leave rows 20 to 79 for glyphs.
    // The floor of 4 keeps that band from vanishing at low resolutions.
    const int lineHeight = std::max(4, dpi / 6);  // 12 point lines
    if (x < margin || x >= width - margin || y < margin || y >= height - margin) return false;
    const int line = (y - margin) / lineHeight;
    const int inLine = (y - margin) % lineHeight;
    const int capTop = lineHeight / 5, baseline = lineHeight * 4 / 5;
    if (inLine < capTop || inLine >= baseline) return false;
    const int cell = std::max(2, dpi / 12);
    const int column = (x - margin) / cell;
    // Words of 2 to 9 cells with a blank cell between, laid out by a hash of the line.
    uint32_t h = static_cast<uint32_t>(line) * 2654435761u ^ kSeed;
    int start = 0;
    // Walks the words from the left until one reaches past column. Nothing is remembered between
    // pixels: each call repeats the walk from the line's hash and finds the same words. start
    // grows by at least 3 a round, so the loop ends.
    for (;;) {
        h = h * 1103515245u + 12345u;
        const int length = 2 + static_cast<int>((h >> 16) % 8);
        if (column < start + length) break;
        start += length + 1;
        // With start 0 and length 5, columns 0 to 4 are the word, start moves to 6, and column 5
        // lands here as the blank.
        if (column < start) return false;
    }
    const int inCell = (x - margin) % cell;
    const int stroke = std::max(1, cell / 6);
    // At 600 dpi a cell is 50 pixels and a stroke 8: pixels 0 to 7 are the left stem, and 25 to 32
    // a second one in every third cell.
    const bool stem = inCell < stroke || (inCell >= cell / 2 && inCell < cell / 2 + stroke && (column + line) % 3 == 0);
    const bool bar = (inLine - capTop) < stroke || (baseline - 1 - inLine) < stroke;
    // Bars stop a stroke short of the cell's right edge, which keeps neighbouring glyphs apart.
    return stem || (bar && inCell < cell - stroke);
}

// Fills a CUPS raster header for one chunked CMYK page on A4 paper, its raster at the corner of
// the printable area (3.4 mm, 5 mm: 10 and 14 points).
void CmykHeader(const PipelinePage& page, int bitsPerColor, cups_page_header2_t* header) {
    std::memset(header, 0, sizeof *header);
    header->HWResolution[0] = header->HWResolution[1] = static_cast<unsigned>(page.dpi);
    header->PageSize[0] = 595;
    header->PageSize[1] = 842;
    header->Margins[0] = 10;
    header->Margins[1] = 14;
    header->ImagingBoundingBox[0] = 10;
    header->ImagingBoundingBox[1] = 14;
    header->ImagingBoundingBox[2] = 585;
    header->ImagingBoundingBox[3] = 828;
    header->NumCopies = 1;
    header->cupsWidth = static_cast<unsigned>(page.width);
    header->cupsHeight = static_cast<unsigned>(page.height);
    header->cupsBitsPerColor = static_cast<unsigned>(bitsPerColor);
    header->cupsBitsPerPixel = static_cast<unsigned>(4 * bitsPerColor);
    // Rounds up to whole bytes: 1001 pixels at 1 bit are 4004 bits, so 501 bytes. WriteCupsRaster
    // steps through its data by this number, so the buffer's rows must have the same size.
    header->cupsBytesPerLine = static_cast<unsigned>((page.width * 4 * bitsPerColor + 7) / 8);
    header->cupsColorOrder = CUPS_ORDER_CHUNKED;
    header->cupsColorSpace = CUPS_CSPACE_CMYK;
}

}  // namespace

std::vector<uint8_t> PhotoCmyk(const PipelinePage& page) {
    const PhotoField field(page.width, page.height);
    std::vector<uint8_t> data(static_cast<size_t>(page.width) * page.height * 4);
    Grain grain{kSeed};
    uint8_t* out = data.data();
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x, out += 4) {
            uint8_t rgb[3];
            field.Rgb(x, y, grain, rgb);
            RgbToCmyk(rgb, out);
        }
    }
    return data;
}

std::vector<uint8_t> TextCmyk(const PipelinePage& page) {
    // Zeroed bytes mean no ink, so the loop only has to set K, the fourth byte, where there is a
    // stroke.
    std::vector<uint8_t> data(static_cast<size_t>(page.width) * page.height * 4);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            if (TextInk(x, y, page.width, page.height, page.dpi)) data[(static_cast<size_t>(y) * page.width + x) * 4 + 3] = 255;
        }
    }
    return data;
}

std::vector<uint8_t> DitheredPhotoCmyk1(const PipelinePage& page) {
    static constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const std::vector<uint8_t> photo = PhotoCmyk(page);
    const size_t lineBytes = (static_cast<size_t>(page.width) * 4 + 7) / 8;
    std::vector<uint8_t> data(lineBytes * page.height);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            // Thresholds run from 8 to 248 in steps of 16. An ink value of 128 reaches those up to
            // 120, so 8 of the 16 cells print; values below 8 never print.
            const int threshold = kBayer[y % 4][x % 4] * 16 + 8;
            for (int c = 0; c < 4; ++c) {
                if (photo[(static_cast<size_t>(y) * page.width + x) * 4 + c] < threshold) continue;
                const size_t bit = static_cast<size_t>(x) * 4 + c;
                // The leftmost pixel takes the high bits: x = 1, c = 2 is bit 6, mask 0x02 of byte
                // 0. With an odd width the last four bits of the row stay zero.
                data[lineBytes * y + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
        }
    }
    return data;
}

std::string WritePhotoPng(const std::string& path, const PipelinePage& page) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path + ": " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return path + ": libpng failed";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG states resolution in pixels per metre: 600 / 0.0254 is 23622.05, stored as 23622.
    const auto perMetre = static_cast<png_uint_32>(std::lround(page.dpi / 0.0254));
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const PhotoField field(page.width, page.height);
    Grain grain{kSeed};
    std::vector<uint8_t> row(static_cast<size_t>(page.width) * 3);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) field.Rgb(x, y, grain, &row[static_cast<size_t>(x) * 3]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only here, so a full disk can first show as a failing
    // fclose.
    return std::fclose(file) == 0 ? std::string() : path + ": " + std::strerror(errno);
}

std::string WriteCupsRaster(const std::string& path, const PipelinePage& page, int bitsPerColor,
                            const std::vector<uint8_t>& data) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return path + ": " + std::strerror(errno);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    cups_page_header2_t header;
    CmykHeader(page, bitsPerColor, &header);
    bool ok = raster != nullptr && cupsRasterWriteHeader2(raster, &header) != 0;
    const size_t lineBytes = header.cupsBytesPerLine;
    for (int y = 0; ok && y < page.height; ++y) {
        ok = cupsRasterWritePixels(raster, const_cast<uint8_t*>(data.data() + lineBytes * y),
                                   header.cupsBytesPerLine) == header.cupsBytesPerLine;
    }
    // cupsRasterClose leaves the descriptor open, so close must follow. It stands before ok in the
    // condition so that it runs after a failure too.
    if (raster != nullptr) cupsRasterClose(raster);
    return close(fd) == 0 && ok ? std::string() : path + ": the raster could not be written";
}

std::string WriteTextPwg(const std::string& path, const PipelinePage& page, int pages) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return path + ": " + std::strerror(errno);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a4_210x297mm"), "srgb_8", page.dpi, page.dpi, "one-sided",
                            "normal");
    // Replaces the size derived from the A4 media and the dpi by the page's own, so that header
    // and rows agree.
    header.cupsWidth = static_cast<unsigned>(page.width);
    header.cupsHeight = static_cast<unsigned>(page.height);
    header.cupsBytesPerLine = static_cast<unsigned>(page.width * 3);
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
    // Renders the page once, before the copies, so that TextInk is not run again for each of them.
    std::vector<std::vector<uint8_t>> lines(static_cast<size_t>(page.height));
    for (int y = 0; y < page.height; ++y) {
        lines[y].assign(header.cupsBytesPerLine, 255);
        for (int x = 0; x < page.width; ++x) {
            if (TextInk(x, y, page.width, page.height, page.dpi)) std::memset(&lines[y][static_cast<size_t>(x) * 3], 0, 3);
        }
    }
    bool ok = raster != nullptr;
    for (int n = 0; ok && n < pages; ++n) {
        ok = cupsRasterWriteHeader2(raster, &header) != 0;
        for (int y = 0; ok && y < page.height; ++y) {
            ok = cupsRasterWritePixels(raster, lines[y].data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
        }
    }
    if (raster != nullptr) cupsRasterClose(raster);
    return close(fd) == 0 && ok ? std::string() : path + ": the raster could not be written";
}

std::string WritePhotoPostScript(const std::string& path, int imageWidth) {
    // The image leaves 20 points free on each side of the sheet, so it covers 555 x 802 points and
    // keeps that shape: a width of 1110 gives 1604 rows.
    const int imageHeight = imageWidth * 802 / 555;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return path + ": " + std::strerror(errno);
    // The negative height in the ImageMatrix puts row 0 at the top, as PostScript's y axis points
    // up. currentfile makes the hex digits after the operator the image data, up to the closing
    // angle bracket written at the end.
    std::fprintf(file,
                 "%%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n20 20 translate 555 802 scale\n"
                 "/DeviceRGB setcolorspace\n<< /ImageType 1 /Width %d /Height %d /BitsPerComponent 8 "
                 "/Decode [0 1 0 1 0 1] /ImageMatrix [%d 0 0 -%d 0 %d] /DataSource currentfile "
                 "/ASCIIHexDecode filter >> image\n",
                 imageWidth, imageHeight, imageWidth, imageHeight, imageHeight);
    const PhotoField field(imageWidth, imageHeight);
    Grain grain{kSeed};
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            uint8_t rgb[3];
            field.Rgb(x, y, grain, rgb);
            std::fprintf(file, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
        }
        std::fputc('\n', file);
    }
    std::fputs(">\nshowpage\n", file);
    return std::fclose(file) == 0 ? std::string() : path + ": " + std::strerror(errno);
}

}  // namespace bandjet::bench
