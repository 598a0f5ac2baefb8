// Sampling a transform on the grid and interpolating rows from it; see colour_grid.h.
#include "print/colour_grid.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>

namespace bandjet::print {
namespace {

constexpr int kCells = kGridPoints - 1;
constexpr uint32_t kBlueStride = 1, kGreenStride = kGridPoints, kRedStride = kGridPoints * kGridPoints;

// Lanes 0 and 2 of a point's word; lanes 1 and 3 are the word shifted down by 16 bits. Each lane
// then has 32 bits, room for a sample times a weight of at most 256.
constexpr uint64_t kEvenLanes = 0x0000FFFF0000FFFFull;
constexpr uint64_t kHalfWeight = 0x0000008000000080ull;

inline uint16_t GridValue(int point) { return static_cast<uint16_t>((point * 65535 + kCells / 2) / kCells); }

// One axis of a sample: the offset of the grid point below it, the step to the next point (none at
// the last point) and where it lies between them in 256ths.
struct Axis {
    uint32_t offset;
    uint32_t step;
    uint32_t fraction;
};

inline Axis AxisOf(uint32_t v, uint32_t stride) {
    // v * kCells / 65535 in 16.16 fixed point, exact at both ends.
    const uint32_t scaled = v * kCells;
    const uint32_t position = scaled + (scaled + 0x7FFF) / 0xFFFF;
    return {(position >> 16) * stride, v == 0xFFFF ? 0 : stride, (position & 0xFFFF) >> 8};
}

// Puts the larger fraction, with its step, first.
inline void Order(uint32_t& fa, uint32_t& sa, uint32_t& fb, uint32_t& sb) {
    const bool swap = fb > fa;
    const uint32_t f = swap ? fb : fa, s = swap ? sb : sa;
    fb = swap ? fa : fb;
    sb = swap ? sa : sb;
    fa = f;
    sa = s;
}

}  // namespace

ColourGrid SampleColourGrid(void* transform, int outputs) {
    constexpr size_t kPoints = size_t{kGridPoints} * kGridPoints * kGridPoints;
    std::vector<uint16_t> inputs(kPoints * 3), samples(kPoints * static_cast<size_t>(outputs));
    uint16_t* at = inputs.data();
    for (int r = 0; r < kGridPoints; ++r) {
        for (int g = 0; g < kGridPoints; ++g) {
            for (int b = 0; b < kGridPoints; ++b) {
                for (int v : {r, g, b}) *at++ = GridValue(v);
            }
        }
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), inputs.data(), samples.data(),
                   static_cast<cmsUInt32Number>(kPoints));
    ColourGrid grid;
    grid.outputs = outputs;
    grid.points.resize(kPoints);
    for (size_t i = 0; i < kPoints; ++i) {
        uint64_t word = 0;
        for (int c = 0; c < outputs; ++c) word |= uint64_t{samples[i * outputs + c]} << (16 * c);
        grid.points[i] = word;
    }
    return grid;
}

int LargestShift(const ColourGrid& grid) {
    if (grid.outputs != 3) return 65535;
    int largest = 0;
    const uint64_t* point = grid.points.data();
    for (int r = 0; r < kGridPoints; ++r) {
        for (int g = 0; g < kGridPoints; ++g) {
            for (int b = 0; b < kGridPoints; ++b, ++point) {
                const int at[3] = {r, g, b};
                for (int c = 0; c < 3; ++c) {
                    const int sample = static_cast<int>((*point >> (16 * c)) & 0xFFFF);
                    largest = std::max(largest, std::abs(sample - GridValue(at[c])));
                }
            }
        }
    }
    return largest;
}

void ApplyColourGrid(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
    const uint64_t* points = grid.points.data();
    const int outputs = grid.outputs;
    // Runs of one colour (flat areas, pictures scaled up) take the last result again.
    uint16_t last[3] = {0, 0, 0};
    uint64_t even = 0, odd = 0;
    bool known = false;
    for (int32_t x = 0; x < width; ++x, rgb += 3, out += outputs) {
        if (!known || rgb[0] != last[0] || rgb[1] != last[1] || rgb[2] != last[2]) {
            known = true;
            last[0] = rgb[0], last[1] = rgb[1], last[2] = rgb[2];
            const Axis r = AxisOf(rgb[0], kRedStride), g = AxisOf(rgb[1], kGreenStride),
                       b = AxisOf(rgb[2], kBlueStride);
            // The cell's tetrahedron holding the sample runs along the axes in the order of their
            // fractions, largest first; its corners weigh 256 - f1, f1 - f2, f2 - f3 and f3. The
            // order comes from exchanges without branches, as colours follow no pattern.
            uint32_t f1 = r.fraction, f2 = g.fraction, f3 = b.fraction;
            uint32_t s1 = r.step, s2 = g.step, s3 = b.step;
            Order(f1, s1, f2, s2);
            Order(f2, s2, f3, s3);
            Order(f1, s1, f2, s2);
            const uint64_t* corner = points + r.offset + g.offset + b.offset;
            const uint64_t p0 = corner[0], p1 = corner[s1], p2 = corner[s1 + s2], p3 = corner[s1 + s2 + s3];
            const uint64_t w0 = 256 - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
            // All four lanes at once, two in each word: the weights add up to 256, so no lane's
            // sum reaches into the next.
            even = ((p0 & kEvenLanes) * w0 + (p1 & kEvenLanes) * w1 + (p2 & kEvenLanes) * w2 +
                    (p3 & kEvenLanes) * w3 + kHalfWeight) >> 8;
            odd = (((p0 >> 16) & kEvenLanes) * w0 + ((p1 >> 16) & kEvenLanes) * w1 +
                   ((p2 >> 16) & kEvenLanes) * w2 + ((p3 >> 16) & kEvenLanes) * w3 + kHalfWeight) >> 8;
        }
        out[0] = static_cast<uint16_t>(even);
        out[1] = static_cast<uint16_t>(odd);
        out[2] = static_cast<uint16_t>(even >> 32);
        if (outputs == 4) out[3] = static_cast<uint16_t>(odd >> 32);
    }
}

}  // namespace bandjet::print
