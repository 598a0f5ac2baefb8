// The steps a row of a line job goes through before the module, shared by the caller's thread
// and the pipeline's stages: separating its pixels, then for each plane halftoning and packing.
#pragma once

#include <cstdint>

#include "bandjet/output.h"
#include "print/image.h"
#include "print/line_job.h"
#include "print/separation.h"

namespace bandjet::print {

// Image samples (ChannelCount(kind) per pixel, page width) through the job's colour profiles,
// when it has them, into ink: the job's colour profiles are touched, so one thread at a time.
void SeparateSamples(LineJob& job, PixelKind kind, const uint16_t* samples, InkRow& ink);

// One plane of one row on its way to the module.
struct PlaneRow {
    int32_t y = 0;                   // the row's line number on the page
    const uint16_t* ink = nullptr;   // the plane's ink to halftone; null when given holds the row
    const uint8_t* given = nullptr;  // the row's levels, for a row that came at them
    const uint8_t* placed = nullptr; // packed pixels to place at offset, for a row that came packed
    int32_t offset = 0;
    uint8_t* packed = nullptr;       // where the packed line goes
};

// Halftones and packs plane p of a row and trims it into entry; false when the plane has no ink
// on it. The step touches only plane p's halftoner and its own buffers, so any thread may run
// it, as long as plane p's rows run one at a time, in order.
bool PreparePlane(LineJob& job, int p, const PlaneRow& row, RasterPlane& entry);

}  // namespace bandjet::print
