// The pages of the end-to-end benchmark, made from a seed: a photo (PNG, 8-bit CMYK CUPS raster,
// a 1-bit raster of it, a PostScript page for Ghostscript's PDF), a page of text (8-bit CMYK
// CUPS raster, PWG raster), all of the same size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::bench {

struct PipelinePage {
    int width = 0;
    int height = 0;
    int dpi = 600;
};

// Chunked raster bytes of one page in memory: four 8-bit values (C, M, Y, K) a pixel.
std::vector<uint8_t> PhotoCmyk(const PipelinePage& page);
std::vector<uint8_t> TextCmyk(const PipelinePage& page);

// The photo as chunked 1-bit CMYK (four bits a pixel), thresholded by an ordered matrix: what
// a renderer's own 1-bit halftoning hands over.
std::vector<uint8_t> DitheredPhotoCmyk1(const PipelinePage& page);

// Each writer returns "" or the reason the file could not be written.

// The photo as an 8-bit RGB PNG that states the page's resolution.
std::string WritePhotoPng(const std::string& path, const PipelinePage& page);

// One chunked CMYK page of a CUPS raster stream (compressed, as Ghostscript writes it) on A4
// paper, its first pixel at the printable area's corner; bitsPerColor 8 or 1.
std::string WriteCupsRaster(const std::string& path, const PipelinePage& page, int bitsPerColor,
                            const std::vector<uint8_t>& data);

// pages copies of the text page as 8-bit sRGB PWG raster on A4 paper.
std::string WriteTextPwg(const std::string& path, const PipelinePage& page, int pages);

// A PostScript page that draws the photo, sampled imageWidth pixels wide, over an A4 sheet.
std::string WritePhotoPostScript(const std::string& path, int imageWidth);

}  // namespace bandjet::bench
