// The papers every path prints on, and what --paper, --dpi and --fit turn into pixels: one table
// of PWG media names, sizes and the printable area, which the print command, the PPD (checked
// against it by a test) and the printer application's media list all take.
#pragma once

#include <cstdint>
#include <string>

namespace bandjet::print {

// The resolution every path prints at unless told otherwise: the command, the PPD's
// DefaultResolution and the printer application's printer-resolution-default.
inline constexpr int32_t kDefaultDpi = 600;
inline constexpr int32_t kMinDpi = 50;
inline constexpr int32_t kMaxDpi = 4800;
inline constexpr double kMinPaperMm = 20;  // leaves a printable area inside the margins
inline constexpr double kMaxPaperMm = 2000;

// The carriage cannot print closer to the paper's edges than these, in hundredths of a millimetre
// (PWG's unit): the printable area of every paper, named or given by its size.
inline constexpr int32_t kSideMargin = 340;
inline constexpr int32_t kTopBottomMargin = 500;

struct PaperSize {
    const char* keyword;  // what --paper takes besides the other two names: "a4"
    const char* pwgName;  // the PWG self-describing name, as IPP media: "iso_a4_210x297mm"
    const char* ppdName;  // the PPD's PageSize choice: "A4"
    const char* title;    // how a dialog shows it: "A4", "US Letter"
    int32_t width;        // hundredths of a millimetre
    int32_t length;
};

// A4 first: the default of every path.
inline constexpr PaperSize kPaperSizes[] = {
    {"a4", "iso_a4_210x297mm", "A4", "A4", 21000, 29700},
    {"letter", "na_letter_8.5x11in", "Letter", "US Letter", 21590, 27940},
    {"legal", "na_legal_8.5x14in", "Legal", "US Legal", 21590, 35560},
    {"a5", "iso_a5_148x210mm", "A5", "A5", 14800, 21000},
    {"a6", "iso_a6_105x148mm", "A6", "A6", 10500, 14800},
    {"b5", "iso_b5_176x250mm", "ISOB5", "B5 (ISO)", 17600, 25000},
    {"4x6", "na_index-4x6_4x6in", "4x6", "Index Card 4 x 6 in", 10160, 15240},
    {"dl", "iso_dl_110x220mm", "EnvDL", "Envelope DL", 11000, 22000},
    {"number-10", "na_number-10_4.125x9.5in", "Env10", "Envelope #10", 10477, 24130},
};

struct Paper {
    std::string name;  // the keyword of a paper of the table, or as given ("100x150mm")
    double widthMm = 0;
    double heightMm = 0;
};

// The printable area of a paper, in millimetres: the paper less kSideMargin on the left and
// right and kTopBottomMargin at the top and bottom.
double PrintableWidthMm(const Paper& paper);
double PrintableHeightMm(const Paper& paper);

// A paper of the table by its keyword, PWG name or PPD name (in any case), or "WxHmm" with W and
// H from 20 to 2000 (a printable area left inside); returns an error or "".
std::string ParsePaper(const std::string& text, Paper* paper);

// A length in whole pixels at a resolution, rounded to the nearest, as page sizes are given (A4
// at 600 dpi is 4961 x 7016 pixels).
int32_t MmToPixels(double mm, int32_t dpi);
double PixelsToMm(int64_t pixels, int32_t dpi);

// The width a page of width x height pixels gets when scaled to fit the paper's printable area
// at dpi, keeping its aspect ratio: the area's width, or less where the page would be taller.
int32_t FitWidth(int32_t width, int64_t height, const Paper& paper, int32_t dpi);

// "210.0 x 297.0 mm".
std::string MillimetreText(double widthMm, double heightMm);

}  // namespace bandjet::print
