// The steps a row of a line job goes through before the module, shared by the caller's thread
// and the pipeline's stages: separating its pixels, then halftoning and packing each set of
// planes, or packing the planes of a row that came at its levels.
#pragma once

#include <cstdint>
#include <vector>

#include "bandjet/output.h"
#include "print/image.h"
#include "print/line_job.h"
#include "print/separation.h"

namespace bandjet::print {

// Image samples (ChannelCount(kind) per pixel, page width) through the job's colour profiles,
// when it has them, into ink: the job's colour profiles are touched, so one thread at a time.
void SeparateSamples(LineJob& job, PixelKind kind, const uint16_t* samples, InkRow& ink);

// The pipeline separates a row in this many parts of its width, each a stage of its own.
inline constexpr int kSeparationParts = 2;

// Part `part` of SeparateSamples's work: the pixels of that part of the row's width, or, for a
// row whose conversion one thread must run (ConvertsInPieces), the whole row in part 0 and nothing
// in the others. scratch holds the part's converted pixels, convertSeconds gathers the time spent
// converting. Parts of one row may run on several threads at once, each part's rows one at a time.
void SeparateSamplesPart(const LineJob& job, PixelKind kind, const uint16_t* samples, int part,
                         std::vector<uint16_t>& scratch, double* convertSeconds, InkRow& ink);

// One plane of one row that came at its levels or packed, on its way to the module.
struct PlaneRow {
    const uint8_t* given = nullptr;  // the row's levels, for a row that came at them
    const uint8_t* placed = nullptr; // packed pixels to place at offset, for a row that came packed
    int32_t offset = 0;
    uint8_t* packed = nullptr;       // where the packed line goes
};

// Packs plane p of a row (placing packed pixels, or packing levels) and trims it into entry;
// false when the plane has no ink on it. The step touches only its own buffers.
bool PreparePlane(LineJob& job, int p, const PlaneRow& row, RasterPlane& entry);

// The sets of the mode's planes under the dither; returns how many.
int MakePlaneSets(const PrintMode& mode, Dither dither, PlaneSet sets[kMaxSourcePlanes]);

// Halftones and packs the set's planes of row y from its ink and trims each into its entry of
// line; inked[p] tells whether plane p has ink. The step touches only the set's halftoners and
// packed rows, so any thread may run it, as long as the set's rows run one at a time, in order.
void PrepareInkSet(LineJob& job, const PlaneSet& set, int32_t y, const InkRow& ink, std::vector<uint8_t>* packed,
                   RasterLine& line, bool* inked);

}  // namespace bandjet::print
