// Synthetic pages for the benchmarks, generated from a seed: the same bytes on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bandjet::bench {

enum class PageKind {
    kBlank,        // no ink at all
    kText,         // about 7 % of lines inked, in clusters of short strokes on the black plane
    kDensePhoto,   // error-diffused tones: nearly random bytes on every plane
    kSmoothPhoto,  // ordered dither between two neighbouring levels: many runs of 2 and 3 bytes
};

const char* PageKindName(PageKind kind);

struct SyntheticPage {
    int width;          // pixels
    int height;         // lines
    int planes;         // source planes
    int bitsPerPixel;
    int bytesPerLine;
    std::vector<uint8_t> data;  // planes x height x bytesPerLine

    const uint8_t* line(int plane, int y) const {
        return data.data() + (static_cast<size_t>(plane) * height + y) * bytesPerLine;
    }
    const uint8_t* plane(int p) const { return line(p, 0); }
    size_t planeBytes() const { return static_cast<size_t>(height) * bytesPerLine; }
};

// Four source planes of the given kind. At 4 bits the levels stay below 5, which every plane of
// the 4-bit colour modes prints.
SyntheticPage MakeSyntheticPage(PageKind kind, int width, int height, int bitsPerPixel, uint32_t seed);

}  // namespace bandjet::bench
