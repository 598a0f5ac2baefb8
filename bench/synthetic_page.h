// A fixed synthetic page for the benchmarks: text-like marks, ramps and blank bands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bandjet::bench {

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
};

// A page of A4 proportions, the same bytes on every call.
SyntheticPage MakeSyntheticPage(int width, int height, int planes, int bitsPerPixel);

}  // namespace bandjet::bench
