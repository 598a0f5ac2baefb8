// PNG files in memory, written with libpng, for the reader tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bandjet::testing {

// How the writer is set: a PNG_FILTER_* set (-1: libpng's own choice) and the writer's buffer,
// which is the size of each IDAT chunk (0: libpng's own).
struct PngWriting {
    int filters = -1;
    size_t idatBytes = 0;
};

// A PNG of the colour type and depth whose rows are rows split into height equal parts.
std::vector<uint8_t> PngBytes(int colourType, int depth, int width, int height, const std::vector<uint8_t>& rows,
                              const PngWriting& writing = {});

}  // namespace bandjet::testing
