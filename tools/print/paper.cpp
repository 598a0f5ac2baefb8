/*
 * Turns the paper a user names into a size in millimetres, and lengths into pixels at a
 * resolution. ParsePaper fills a Paper from the table or from a typed size; the printable area is
 * worked out from that, and FitWidth converts the area to pixels to scale a page into it. Nothing
 * is kept between calls.
 */
#include "print/paper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bandjet::print {
namespace {

constexpr double kMmPerInch = 25.4;

std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Demanding a digit first turns away the spaces, signs, inf and nan that strtod would take, and
// the end check rejects trailing text. mm is written only on success.
bool ParseLength(const std::string& text, double* mm) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])))) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(value >= kMinPaperMm && value <= kMaxPaperMm)) return false;
    *mm = value;
    return true;
}

}  // namespace

double PrintableWidthMm(const Paper& paper) { return paper.widthMm - 2 * kSideMargin / 100.0; }

double PrintableHeightMm(const Paper& paper) { return paper.heightMm - 2 * kTopBottomMargin / 100.0; }

std::string ParsePaper(const std::string& text, Paper* paper) {
    const std::string lower = Lower(text);
    for (const PaperSize& size : kPaperSizes) {
        if (lower == size.keyword || lower == size.pwgName || lower == Lower(size.ppdName)) {
            *paper = {size.keyword, size.width / 100.0, size.length / 100.0};
            return {};
        }
    }
    const size_t x = lower.find('x');
    const bool mm = lower.size() > 2 && lower.compare(lower.size() - 2, 2, "mm") == 0;
    double width = 0, height = 0;
    // For "100x150mm", x is 3 and the size 9, so the parts are "100" and the 3 characters from
    // index 4, "150".
    if (x != std::string::npos && mm && ParseLength(lower.substr(0, x), &width) &&
        ParseLength(lower.substr(x + 1, lower.size() - 2 - (x + 1)), &height)) {
        *paper = {text, width, height};
        return {};
    }
    std::string names;
    for (const PaperSize& size : kPaperSizes) names += std::string(size.keyword) + ", ";
    return "paper '" + text + "' is not " + names + "a PWG or PPD name of one, or WIDTHxHEIGHTmm (each 20 to 2000 mm)";
}

int32_t MmToPixels(double mm, int32_t dpi) {
    return static_cast<int32_t>(std::lround(mm * dpi / kMmPerInch));
}

double PixelsToMm(int64_t pixels, int32_t dpi) { return static_cast<double>(pixels) * kMmPerInch / dpi; }

// A4 at 600 dpi has 4800 x 6780 printable pixels: a 3000 x 4000 page gets width 4800, while a 1000
// x 2000 page would be too tall and gets 6780 * 1000 / 2000 = 3390.
int32_t FitWidth(int32_t width, int64_t height, const Paper& paper, int32_t dpi) {
    const int32_t paperWidth = MmToPixels(PrintableWidthMm(paper), dpi);
    const int64_t paperHeight = MmToPixels(PrintableHeightMm(paper), dpi);
    // At the printable width the page is height * paperWidth / width lines tall.
    if (height * paperWidth <= paperHeight * width) return std::max(paperWidth, 1);
    return static_cast<int32_t>(std::max<int64_t>(paperHeight * width / height, 1));
}

std::string MillimetreText(double widthMm, double heightMm) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f x %.1f mm", widthMm, heightMm);
    return text;
}

}  // namespace bandjet::print
