// Sampling a transform on the grid and interpolating rows from it; see colour_grid.h.
#include "print/colour_grid.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void ApplyColourGridPlain(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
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

#if defined(__SSE2__)
namespace {

// Where a sample lies along an axis in 256ths of a cell, cell * 256 + fraction: the same place as
// AxisOf's, without its division (checked for every 16-bit value by the tests through the rows).
inline uint32_t Place(uint32_t v) { return (v * kCells + ((v + 1024) >> 11)) >> 8; }

// The largest of two values and the other one, without branches.
inline uint32_t Larger(uint32_t a, uint32_t b) { return a ^ ((a ^ b) & (0u - (a < b))); }

}  // namespace

// The same values as ApplyColourGridPlain by the same tetrahedral sums, computed more cheaply:
//  - A fraction of 0 may equally be taken as 256 of the cell below (the corners it then weighs are
//    those it weighed before), so every axis has a next point, 1, 33 or 1089 entries on, and the
//    far corner is always 1123 on: white needs no special case.
//  - The corners after the first and second step are the one a step along the axis of the largest
//    fraction on, and the one a step against the axis of the smallest fraction back from the far
//    corner; where fractions tie, the corner chosen weighs nothing. Largest and smallest come out
//    of fraction and stride packed into one word, with no branch on colours that follow no pattern.
//  - The four corners' 16-bit samples are weighed in pairs by multiply-adds of signed 16-bit
//    words: the samples are shifted down by 32768 for it and back after the rounding shift.
void ApplyColourGrid(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
    constexpr uint32_t kFar = kRedStride + kGreenStride + kBlueStride;
    const uint64_t* points = grid.points.data();
    const int outputs = grid.outputs;
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i half = _mm_set1_epi32(128);
    __m128i result = _mm_setzero_si128();
    uint64_t last = ~uint64_t{0};  // no pixel's three samples
    for (int32_t x = 0; x < width; ++x, rgb += 3, out += outputs) {
        const uint64_t pixel = uint64_t{rgb[0]} | uint64_t{rgb[1]} << 16 | uint64_t{rgb[2]} << 32;
        if (pixel != last) {
            last = pixel;
            const uint32_t qr = Place(rgb[0]), qg = Place(rgb[1]), qb = Place(rgb[2]);
            const uint32_t cr = (qr - (qr != 0)) >> 8, cg = (qg - (qg != 0)) >> 8, cb = (qb - (qb != 0)) >> 8;
            const uint32_t fr = qr - (cr << 8), fg = qg - (cg << 8), fb = qb - (cb << 8);
            const uint32_t kr = fr << 11 | kRedStride, kg = fg << 11 | kGreenStride, kb = fb << 11 | kBlueStride;
            const uint32_t largerRg = Larger(kr, kg), smallerRg = kr ^ kg ^ largerRg;
            const uint32_t largest = Larger(largerRg, kb);
            const uint32_t smallest = smallerRg ^ kb ^ Larger(smallerRg, kb);
            const uint32_t f1 = largest >> 11, f3 = smallest >> 11, f2 = fr + fg + fb - f1 - f3;
            const uint64_t* corner = points + cr * kRedStride + cg * kGreenStride + cb;
            const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(corner));
            const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(corner + (largest & 2047)));
            const __m128i p2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(corner + kFar - (smallest & 2047)));
            const __m128i p3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(corner + kFar));
            const __m128i w01 = _mm_set1_epi32(static_cast<int>((256 - f1) | (f1 - f2) << 16));
            const __m128i w23 = _mm_set1_epi32(static_cast<int>((f2 - f3) | f3 << 16));
            const __m128i first = _mm_madd_epi16(_mm_xor_si128(_mm_unpacklo_epi16(p0, p1), flip), w01);
            const __m128i second = _mm_madd_epi16(_mm_xor_si128(_mm_unpacklo_epi16(p2, p3), flip), w23);
            const __m128i sum = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(first, second), half), 8);
            result = _mm_xor_si128(_mm_packs_epi32(sum, sum), flip);
        }
        if (outputs == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), result);
        } else {
            uint16_t samples[4];
            _mm_storel_epi64(reinterpret_cast<__m128i*>(samples), result);
            std::memcpy(out, samples, 3 * sizeof(uint16_t));
        }
    }
}
#else
void ApplyColourGrid(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
    ApplyColourGridPlain(grid, rgb, out, width);
}
#endif

}  // namespace bandjet::print
