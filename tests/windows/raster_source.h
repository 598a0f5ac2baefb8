// Deterministic raster pages for the driver jobs: the same lines on every platform.
#pragma once

#include <cstdint>
#include <vector>

#include "bandjet/output.h"

// What the band a line falls in carries; chosen per band so pages mix every band kind.
enum class BandKind { Omitted, Blank, BlackOnly, OnePlane, Full };

struct RasterSource {
    uint64_t state;  // xorshift generator, seeded per job and page
    int16_t width;
    int16_t bitsPerPixel;
    int16_t planeCount;
    BandKind kind;     // of the current band
    int16_t onePlane;  // the plane with ink in a OnePlane band
    int32_t band;      // the band kind was chosen for; -1 before the first
};

RasterSource StartRasterSource(uint64_t seed, int16_t width, int16_t bitsPerPixel, int16_t planeCount);

// Fills line with the planes of raster line lineNumber, whose data live in storage until the
// next call. Returns false for a line the driver leaves out.
bool NextRasterLine(RasterSource* source, int32_t lineNumber, RasterLine* line,
                    std::vector<std::vector<uint8_t>>* storage);
