// Taking a raster line in: every output plane's window and current line mark.
#pragma once

#include <cstdint>

#include "interface/output_context.h"

namespace bandjet {

// Colour modes 1 to 4: source plane i is output plane i.
void TakeLineDirect(OutputContext& context, const RasterLine* line);

// Colour mode 5: four 4-bit level planes split into eight output planes.
void SplitLevelPlanes(OutputContext& context, const RasterLine* line);

// How each of the eight output planes of colour mode 5 is fed.
struct PlaneSplit {
    int16_t sourcePlane;
    int16_t levelCount;
    uint8_t levels[8];
    uint8_t letter;  // plane-set byte
};
extern const PlaneSplit PlaneSplitTable[8];

}  // namespace bandjet
