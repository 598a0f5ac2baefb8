// The constant print mode table and the small rules that go with it.
#pragma once

#include <array>
#include <cstdint>

#include "modes/mode_key.h"

namespace bandjet {

// Seven slots of two 16-bit halves: slots 0-4 {levelCount, pixelCode} of source planes 0-4,
// slot 5 {colorMode, linesPerBand}, slot 6 {1, 1 in colour mode 5 else 0}.
struct ModeEntry {
    int16_t slot[7][2];

    constexpr int16_t levelCount(int plane) const { return slot[plane][0]; }
    constexpr int16_t pixelCode(int plane) const { return slot[plane][1]; }
    constexpr int16_t colorMode() const { return slot[5][0]; }
    constexpr int16_t linesPerBand() const { return slot[5][1]; }
};
static_assert(sizeof(ModeEntry) == 28);

extern const std::array<ModeEntry, kModeCount> PrintModeTable;

constexpr bool ModeSupported(const ModeEntry& entry) { return entry.colorMode() != 0; }

// The entry the settings select, or null when their key holds NoDigit.
const ModeEntry* FindModeEntry(const PrintSettings* settings, int32_t* index);

// log2 of pixels per byte for a pixel code (low five bits 1 -> 3, 2 -> 2, 4 or 0 -> 1); -1 refuses.
[[nodiscard]] int16_t PixelShiftFromCode(int16_t pixelCode, int16_t* shift);

struct ColourModeInfo {
    int16_t planeCount;
    int16_t sourcePlaneCount;
};
extern const ColourModeInfo ColourModeTable[6];

// log2 of the pixels per byte of each split plane of colour mode 5: 4 bits per pixel.
inline constexpr int16_t SplitShiftTable[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// What the tools, tests and fuzz targets read from the table, so that none of them works out a
// plane's format for itself.

// The entry of a table index, or null when the index lies outside the table or is unsupported.
const ModeEntry* SupportedModeEntry(int32_t index);

// Bits per pixel of a source plane as the driver hands it over: 1, 2 or 4 (0 for a refused code).
int PlaneBitsPerPixel(const ModeEntry& entry, int plane);

// Values of a source plane: 0 to PlaneLevelCount - 1.
inline int PlaneLevelCount(const ModeEntry& entry, int plane) { return entry.levelCount(plane); }

// Bits per pixel of the planes in the stream: the source planes', or the split planes' in
// colour mode 5.
int StreamBitsPerPixel(const ModeEntry& entry);

// Planes the driver hands over, and planes the stream carries (8 in colour mode 5).
inline int SourcePlaneCount(const ModeEntry& entry) { return ColourModeTable[entry.colorMode()].sourcePlaneCount; }
inline int StreamPlaneCount(const ModeEntry& entry) { return ColourModeTable[entry.colorMode()].planeCount; }

}  // namespace bandjet
