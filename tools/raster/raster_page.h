// A CUPS raster page as the filter and the printer application see it, without libcups: the
// page description from its header, checked against the limits before anything is allocated,
// and each row of raster bytes turned into the line job's image rows or level rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/line_job.h"

namespace bandjet::cups {

// cupsColorSpace values the filter takes.
inline constexpr uint32_t kSpaceW = 0, kSpaceRgb = 1, kSpaceK = 3, kSpaceCmyk = 6, kSpaceSW = 18,
                          kSpaceSRgb = 19;
// cupsColorOrder values.
inline constexpr uint32_t kOrderChunked = 0, kOrderBanded = 1, kOrderPlanar = 2;

// Limits checked before a page is accepted.
inline constexpr uint32_t kMaxResolution = 9600;      // dots per inch
inline constexpr uint32_t kMaxRasterSide = 1u << 20;  // pixels or lines
// A planar page arrives plane after plane, so all its raster is held until the last plane comes.
inline constexpr uint64_t kMaxPlanarPageBytes = uint64_t{512} << 20;

// The header fields a page is printed from.
struct PageDescription {
    uint32_t colorSpace = kSpaceK;
    uint32_t colorOrder = kOrderChunked;
    uint32_t bitsPerColor = 1;
    uint32_t bitsPerPixel = 1;
    uint32_t bytesPerLine = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t resolutionX = 0;
    uint32_t resolutionY = 0;
    uint32_t leftMargin = 0;  // points from the sheet's left edge to the raster's first pixel
    uint32_t topMargin = 0;   // points from the sheet's top edge to the raster's first line
};

// How the rows of a checked page are read and handed over.
struct RasterLayout {
    PageDescription page;
    int channels = 1;           // colour values per pixel
    int stride = 1;             // values a chunked pixel takes (RGB below 8 bits: four, the pad first)
    print::PixelKind kind = print::PixelKind::Grey;
    bool inkValues = false;     // K: a value is ink (full value = black), not light
    bool passThrough = false;   // raster values are the mode's levels already
    int32_t offset = 0;         // blank pixels left of the raster: its place on the sheet
    int32_t lineWidth = 0;      // offset + width: the line the module receives
    int32_t topLines = 0;       // blank lines above the raster
    int32_t pageHeight = 0;     // topLines + height: the page the module receives
    uint32_t readsPerPage = 0;  // raster lines of bytesPerLine the page holds in the stream
};

// The channels a colour space has, or 0 for a space the filter does not take.
int ChannelsOf(uint32_t colorSpace);

// Checks the page against the limits and the mode and fills the layout; returns the reason a
// page cannot be printed, or "". pageNumber counts from 1 for messages; widthHint ends the reason
// a page is too wide, in the terms of the program's user.
std::string PlanPage(const PageDescription& page, const print::PrintMode& mode, int32_t pageNumber,
                     RasterLayout* layout, const char* widthHint = " (try --width)");

// Scratch rows for one page, sized by PrepareRows.
struct RowScratch {
    std::vector<uint16_t> samples;
    std::vector<uint8_t> levels[print::kMaxSourcePlanes];
    std::vector<uint16_t> sampleOf;  // below 16 bits: the sample of each raster value
};

void PrepareRows(const RasterLayout& layout, const print::PrintMode& mode, RowScratch& scratch);

// Sizes the scratch rows, starts the page on the job and hands over the blank lines above the
// raster; returns the job's error, or "".
std::string StartRasterPage(print::LineJob& job, const RasterLayout& layout, RowScratch& scratch);

// Hands one row to the job: lines[c] points at channel c's raster bytes for chunked pages (all
// channels in lines[0]) and at each channel's own stretch for banded and planar pages.
std::string SendRasterRow(print::LineJob& job, const RasterLayout& layout, const uint8_t* const lines[4],
                          RowScratch& scratch);

// The channel pointers of one row of a chunked or banded page read as one raster line.
void SplitLine(const RasterLayout& layout, const uint8_t* line, const uint8_t* lines[4]);

}  // namespace bandjet::cups
