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

// The plane letters a band can name: C, M, Y, K, k and the second planes C', M', Y', k'.
inline constexpr int kStatsSlots = 9;

// The slot of a band's plane letter in PageBuild::planeStats. Bands are only read under a plane
// set, whose letters are all among these.
inline int StatsSlot(uint8_t letter) {
    switch (letter) {
        case kLetterC: return 0;
        case kLetterM: return 1;
        case kLetterY: return 2;
        case kLetterK: return 3;
        case kLetterSmallK: return 4;
        case kLetterC | kSecondPlaneBit: return 5;
        case kLetterM | kSecondPlaneBit: return 6;
        case kLetterY | kSecondPlaneBit: return 7;
        default: return 8;
    }
}

struct PageBuild {
    size_t offset = 0;
    size_t endOffset = 0;
    int64_t bands = 0;  // band position after the page's last command
    bool endsWithFormFeed = false;
    std::vector<size_t> feedOffsets;
    std::vector<SentBand> sent;
    PlaneStats planeStats[kStatsSlots];  // by StatsSlot of the plane letter
    PageStats stats;
};

// Settles colour mode and bits per pixel from what was seen (a mask of possible colour modes,
// bit m for mode m) and fills result.pages. A line wider than a given width, or a page too large
// to build, sets result.error unless an earlier error is already there.
void AssemblePages(std::vector<PageBuild>& builds, unsigned modeMask, const DecodeOptions& options,
                   DecodeResult& result);

}  // namespace bandjet::decode
