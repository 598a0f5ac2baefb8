// Pages built from a fixed-seed generator: bands of every kind the line advance tells apart
// (left out, blank, black only, one colour plane, all planes), lines left out inside bands,
// blank planes given both ways (null data, left equal to width), windows with bytes outside
// them that must be masked, and data with zero runs, repeated runs and noise for the coder.
#include "raster_source.h"

namespace {

constexpr int32_t kLinesPerBand = 16;

// A xorshift step whose state must not be zero, since zero would stay zero; the result is the
// upper half of the multiplied state.
uint32_t Next(RasterSource* source) {
    uint64_t x = source->state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    source->state = x;
    return static_cast<uint32_t>((x * 0x2545F4914F6CDD1DULL) >> 32);
}

// Gives 0 to bound - 1; a bound of 0 gives 0 without advancing the generator.
uint32_t Below(RasterSource* source, uint32_t bound) { return bound == 0 ? 0 : Next(source) % bound; }

// Repeated entries set the odds: out of ten, four full, two omitted, two black only, one blank and
// one single-plane.
BandKind ChooseKind(RasterSource* source) {
    static const BandKind kWeighted[] = {BandKind::Omitted,  BandKind::Omitted,  BandKind::Blank,
                                         BandKind::BlackOnly, BandKind::BlackOnly, BandKind::OnePlane,
                                         BandKind::Full,      BandKind::Full,      BandKind::Full,
                                         BandKind::Full};
    return kWeighted[Below(source, sizeof kWeighted / sizeof kWeighted[0])];
}

bool PlaneInked(RasterSource* source, int16_t plane) {
    switch (source->kind) {
        case BandKind::Omitted:
        case BandKind::Blank: return false;
        // The black planes come last in every mode with more than one plane.
        case BandKind::BlackOnly: return source->planeCount == 1 || plane >= 3;
        case BandKind::OnePlane: return plane == source->onePlane;
        // Drawn afresh for each plane of each line, so about one plane in five is blank even in a
        // full band.
        case BandKind::Full: return Below(source, 5) != 0;
    }
    return false;
}

// Fills the buffer with runs of 1 to 40 bytes, the last one cut to fit. Shape 0 is zeros, 1 one
// repeated byte, 2 and 3 noise.
void FillBytes(RasterSource* source, std::vector<uint8_t>* bytes) {
    size_t at = 0;
    while (at < bytes->size()) {
        size_t run = 1 + Below(source, 40);
        if (run > bytes->size() - at) run = bytes->size() - at;
        uint32_t shape = Below(source, 4);
        // Shapes 2 and 3 draw this byte too without using it; skipping that draw would change
        // everything generated after it.
        uint8_t repeated = shape == 0 ? 0 : static_cast<uint8_t>(Next(source));
        for (size_t i = 0; i < run; ++i) {
            (*bytes)[at + i] = shape <= 1 ? repeated : static_cast<uint8_t>(Next(source));
        }
        at += run;
    }
}

}  // namespace

RasterSource StartRasterSource(uint64_t seed, int16_t width, int16_t bitsPerPixel, int16_t planeCount) {
    RasterSource source{};
    // Adding 1 keeps seed 0 from producing a zero state.
    source.state = seed * 0x9E3779B97F4A7C15ULL + 1;
    source.width = width;
    source.bitsPerPixel = bitsPerPixel;
    source.planeCount = planeCount;
    // No line number from 0 up falls in band -1, so the first call chooses a kind.
    source.band = -1;
    return source;
}

// The result depends on all earlier draws, so repeating a page takes the same seed and the same
// sequence of line numbers. The planes point into storage, which must outlive the use of line;
// when false is returned, both are left untouched.
bool NextRasterLine(RasterSource* source, int32_t lineNumber, RasterLine* line,
                    std::vector<std::vector<uint8_t>>* storage) {
    int32_t band = lineNumber / kLinesPerBand;
    if (band != source->band) {
        source->band = band;
        source->kind = ChooseKind(source);
        // Drawn whatever the kind is, though only a single-plane band reads it.
        source->onePlane = static_cast<int16_t>(Below(source, static_cast<uint32_t>(source->planeCount)));
    }
    // An omitted band returns before the draw; in other bands about one line in six is left out.
    if (source->kind == BandKind::Omitted || Below(source, 6) == 0) return false;

    *line = RasterLine{};
    line->lineNumber = lineNumber;
    // Replaces the previous line's buffers, so plane pointers from an earlier call must no longer
    // be used.
    storage->assign(static_cast<size_t>(source->planeCount), {});
    const int32_t width = source->width;
    // Rounds up to whole bytes: 1203 pixels at 1 bit take 1210 / 8 = 151 bytes.
    const size_t lineBytes = static_cast<size_t>((width * source->bitsPerPixel + 7) / 8);
    for (int16_t p = 0; p < source->planeCount; ++p) {
        RasterPlane& plane = line->planes[p];
        std::vector<uint8_t>& bytes = (*storage)[static_cast<size_t>(p)];
        plane.width = source->width;
        if (!PlaneInked(source, p)) {
            if (Below(source, 2) == 0) {
                plane.data = nullptr;
            } else {
                bytes.assign(lineBytes, 0);
                plane.data = bytes.data();
            }
            plane.left = source->width;
            continue;
        }
        bytes.assign(lineBytes, 0);
        FillBytes(source, &bytes);
        // Each margin is at most a third of the width, so 1203 pixels lose at most 401 on either
        // side.
        int32_t left = static_cast<int32_t>(Below(source, static_cast<uint32_t>(width / 3 + 1)));
        int32_t right = static_cast<int32_t>(Below(source, static_cast<uint32_t>(width / 3 + 1)));
        if (left + right >= width) left = right = 0;
        plane.data = bytes.data();
        plane.left = static_cast<int16_t>(left);
        plane.right = static_cast<int16_t>(right);
    }
    return true;
}
