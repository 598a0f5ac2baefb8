// The size a picture is printed at, in dots, and why: as wide as asked (one pixel per dot), fitted
// to a paper's printable area, or at the physical size the file states, shrunk to the printable
// area when it is larger, as a print queue places a photo.
#pragma once

#include <cstdint>
#include <string>

#include "images/image_source.h"
#include "print/paper.h"

namespace bandjet::images {

struct SizeRequest {
    int32_t width = 0;                    // pixels each page is scaled to (one pixel per dot); 0: not asked
    bool fit = false;                     // fit every page to the paper's printable area
    const print::Paper* paper = nullptr;  // the paper, when one was named; with fit it must be set
    int32_t dpi = print::kDefaultDpi;     // dots per inch on paper
};

struct PictureSize {
    int32_t width = 0;   // dots
    int64_t height = 0;  // checked against the page limits before it is narrowed to a row count
    bool smooth = false;  // enlarged more than twice by the sizing rule: scaled bilinearly
    std::string reason;   // "at the 300 ppi the file states, shrunk to the printable area of a4"
};

// Enlargements beyond this are scaled bilinearly, so small photos do not turn blocky.
inline constexpr double kSmoothEnlargement = 2;

// The size of a page of this header under the request:
//  - width asked: that width, its height by the page's aspect ratio, nearest neighbour;
//  - fit: the largest size of the page's aspect ratio inside the printable area;
//  - a file that states its resolution: its physical size at dpi, shrunk to the printable area
//    of the paper when there is one and it is larger;
//  - no resolution: one pixel per dot, shrunk to the printable area when there is a paper and
//    the page is larger.
PictureSize ChoosePictureSize(const PageHeader& page, const SizeRequest& request);

}  // namespace bandjet::images
