// Paper sizes and resolution: what --paper, --dpi and --fit turn into pixels, and pixels back
// into millimetres for the summary.
#pragma once

#include <cstdint>
#include <string>

namespace bandjet::print {

inline constexpr int32_t kDefaultDpi = 600;
inline constexpr int32_t kMinDpi = 50;
inline constexpr int32_t kMaxDpi = 4800;
inline constexpr double kMinPaperMm = 10;
inline constexpr double kMaxPaperMm = 2000;

struct Paper {
    std::string name;  // "a4", "letter", or as given ("100x150mm")
    double widthMm = 0;
    double heightMm = 0;
};

// "a4", "letter" (any case) or "WxHmm" with W and H from 10 to 2000; returns an error or "".
std::string ParsePaper(const std::string& text, Paper* paper);

// A length in whole pixels at a resolution, rounded to the nearest, as page sizes are given (A4
// at 600 dpi is 4961 x 7016 pixels).
int32_t MmToPixels(double mm, int32_t dpi);
double PixelsToMm(int64_t pixels, int32_t dpi);

// The width a page of width x height pixels gets when scaled to fit the paper at dpi, keeping
// its aspect ratio: the paper's width, or less where the page would be taller than the paper.
int32_t FitWidth(int32_t width, int64_t height, const Paper& paper, int32_t dpi);

// "210.0 x 297.0 mm".
std::string MillimetreText(double widthMm, double heightMm);

}  // namespace bandjet::print
