// The driver loop: images in, the module's printer stream out, through the exported calls only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "print/halftone.h"
#include "print/image.h"
#include "print/print_mode.h"

namespace bandjet::print {

// Bytes one plane's line may take so that a band of 16 coded lines always fits the module's
// band block (62464 bytes with its header), whatever the coding costs.
inline constexpr int32_t kMaxLineBytes = 3840;

struct JobOptions {
    PrintMode mode;
    bool pageMode = false;
    Dither dither = Dither::Diffusion;
    std::FILE* progress = nullptr;  // where to show "page p/n line y/h" while running, or null
    std::vector<uint8_t>* streamCopy = nullptr;  // also collects the stream when not null
};

// One exported call and its status, in call order.
struct CallRecord {
    const char* call;
    int16_t status;
};

// The halftoned, packed planes of one page exactly as they were handed to the module (lines
// that were left out are all zero).
struct HandedPage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine[kMaxSourcePlanes] = {};
    std::vector<uint8_t> planes[kMaxSourcePlanes];
};

// What a test wants to see of a job: the calls and the planes handed over.
struct JobRecord {
    std::vector<CallRecord> calls;
    std::vector<HandedPage> pages;
};

struct JobResult {
    std::string error;        // empty on success
    int32_t pages = 0;
    int64_t lines = 0;        // raster lines of all pages
    int64_t linesProduced = 0;  // lines handed over (lines without ink are left out)
    int64_t bytes = 0;        // bytes written to the output
};

// Why a page of this size cannot be printed in the mode (too wide for a line or a band, or more
// pixels than a page may have), or "". Callers check before drawing or scaling a page.
std::string CheckPageSize(const PrintMode& mode, int32_t width, int64_t height, int32_t pageNumber);

inline std::string CheckPageFits(const PrintMode& mode, const Image& page, int32_t pageNumber) {
    return CheckPageSize(mode, page.width, page.height, pageNumber);
}

// Drives one job over the pages and writes the stream to out in chunk order. record may be null.
JobResult RunPrintJob(const JobOptions& options, const std::vector<Image>& pages, std::FILE* out,
                      JobRecord* record);

}  // namespace bandjet::print
