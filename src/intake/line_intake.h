// Taking a raster line in: every output plane's window and current line mark.
#pragma once

#include <cstdint>

#include "context/output_context.h"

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
inline constexpr PlaneSplit PlaneSplitTable[8] = {
    {0, 8, {0, 1, 2, 2, 5, 5, 7, 9}, 0x43},   // C
    {1, 8, {0, 0, 3, 4, 5, 6, 8, 10}, 0x4D},  // M
    {2, 8, {0, 1, 2, 2, 5, 5, 7, 8}, 0x59},   // Y
    {3, 5, {0, 0, 3, 4, 5, 0, 0, 0}, 0x6B},   // k
    {0, 8, {0, 0, 3, 4, 5, 6, 8, 10}, 0xC3},  // C, second plane
    {1, 8, {0, 1, 2, 2, 5, 5, 7, 9}, 0xCD},   // M, second plane
    {2, 8, {0, 0, 3, 4, 5, 6, 6, 8}, 0xD9},   // Y, second plane
    {3, 5, {0, 1, 2, 2, 5, 0, 0, 0}, 0xEB},   // k, second plane
};

// The 4-bit code output plane k prints for a source level; levels at or past its count print nothing.
constexpr uint8_t LevelCode(int k, unsigned level) {
    return level < static_cast<unsigned>(PlaneSplitTable[k].levelCount) ? PlaneSplitTable[k].levels[level] : 0;
}

}  // namespace bandjet
