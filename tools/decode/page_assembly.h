// What the parser collects per page, and building the decoded pages from it at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/stream_decoder.h"

namespace bandjet::decode {

// One band command's lines, kept until the colour mode and the line width are settled.
struct SentBand {
    size_t offset = 0;  // of the band command
    int64_t band = 0;   // position within the page
    uint8_t letter = 0;
    size_t longestLine = 0;
    std::vector<std::vector<uint8_t>> lines;  // 16, or none (no records, or not reconstructing)
};

struct PageBuild {
    size_t offset = 0;
    size_t endOffset = 0;
    int64_t bands = 0;  // band position after the page's last command
    bool endsWithFormFeed = false;
    std::vector<size_t> feedOffsets;
    std::vector<SentBand> sent;
    PlaneStats planeStats[256];  // by plane letter
    PageStats stats;
};

// Settles colour mode and bits per pixel from what was seen (a mask of possible colour modes,
// bit m for mode m) and fills result.pages. A line wider than a given width, or a page too large
// to build, sets result.error unless an earlier error is already there.
void AssemblePages(std::vector<PageBuild>& builds, unsigned modeMask, const DecodeOptions& options,
                   DecodeResult& result);

}  // namespace bandjet::decode
