/*
 * Works out how many dots a page covers and builds, alongside, the text that explains the choice.
 * A requested width wins over the paper and the file's resolution; a fit with no paper set is
 * handled as if it had not been asked for. Sizes from the file's resolution or pixel count stay in
 * floating point until any shrinking is done, and only then become whole dots.
 */
#include "images/picture_size.h"

#include "images/image_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bandjet::images {
namespace {

// A length in dots kept inside what a page size can hold; a page that large is refused by the
// page checks with its size.
int32_t Dots(double dots) {
    // The clamp comes before the cast because converting a double outside the int32_t range is
    // undefined; the lower bound keeps a very thin page at one dot.
    return static_cast<int32_t>(std::clamp(std::floor(dots + 0.5), 1.0, 2147483647.0));
}

bool Stated(double ppi) { return std::isfinite(ppi) && ppi > 0; }

std::string PpiText(double x, double y) {
    char text[64];
    // Metric resolutions rarely convert exactly: 11811 pixels per metre is 299.9994 ppi, shown as
    // 300.
    if (std::fabs(x - y) < 0.05) {
        std::snprintf(text, sizeof text, "%.4g ppi", x);
    } else {
        std::snprintf(text, sizeof text, "%.4g x %.4g ppi", x, y);
    }
    return text;
}

std::string AreaText(const print::Paper& paper) {
    return "the printable area of the " + paper.name + " paper (" +
           print::MillimetreText(print::PrintableWidthMm(paper), print::PrintableHeightMm(paper)) + ")";
}

}  // namespace

PictureSize ChoosePictureSize(const PageHeader& page, const SizeRequest& request) {
    PictureSize size;
    // Returns before the smoothing test, so even a large enlargement keeps smooth false.
    if (request.width != 0) {
        size.width = request.width;
        size.height = ScaledHeight(page.width, page.height, request.width);
        size.reason = request.width == page.width ? "one pixel per dot" : "scaled to --width " + std::to_string(request.width);
        return size;
    }
    if (request.fit && request.paper != nullptr) {
        size.width = print::FitWidth(page.width, page.height, *request.paper, request.dpi);
        size.height = ScaledHeight(page.width, page.height, size.width);
        size.reason = "fitted to " + AreaText(*request.paper);
    } else {
        double width = page.width, height = page.height;
        const bool stated = Stated(page.xPpi) && Stated(page.yPpi);
        if (stated) {
            // Each axis uses its own resolution, so non-square pixels keep their physical shape:
            // 3000 pixels at 300 ppi become 6000 dots at 600 dpi.
            width = page.width * request.dpi / page.xPpi;
            height = page.height * request.dpi / page.yPpi;
            size.reason = "at the " + PpiText(page.xPpi, page.yPpi) + " the file states";
        } else {
            size.reason = "one pixel per dot (the file states no resolution)";
        }
        if (request.paper != nullptr) {
            const double areaWidth = print::MmToPixels(print::PrintableWidthMm(*request.paper), request.dpi);
            const double areaHeight = print::MmToPixels(print::PrintableHeightMm(*request.paper), request.dpi);
            if (width > areaWidth || height > areaHeight) {
                // The tighter axis sets one factor for both: 6000 x 3000 in an area of 4800 x 7200
                // gives 0.8, so 4800 x 2400. The 1e-9 stops floor losing a dot to rounding error.
                const double shrink = std::min(areaWidth / width, areaHeight / height);
                width = std::min(std::floor(width * shrink + 1e-9), areaWidth);
                height = std::min(std::floor(height * shrink + 1e-9), areaHeight);
                size.reason += ", shrunk to " + AreaText(*request.paper);
            }
        }
        size.width = Dots(width);
        size.height = Dots(height);
        if (!stated && size.width == page.width) {
            // One pixel per dot exactly as the page's own size gives it.
            size.height = page.height;
        }
    }
    // Either axis is enough, and exactly twice does not count: 1000 pixels become smooth from 2001
    // dots.
    size.smooth = size.width > kSmoothEnlargement * page.width ||
                  static_cast<double>(size.height) > kSmoothEnlargement * page.height;
    if (size.smooth) size.reason += ", enlarged smoothly";
    return size;
}

}  // namespace bandjet::images
