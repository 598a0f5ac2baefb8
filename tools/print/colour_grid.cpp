// Sampling a transform on the grid and interpolating rows from it; see colour_grid.h.
#include "print/colour_grid.h"

#include <lcms2.h>

#include "print/rgb_lanes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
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

namespace {

// The interpolation written plainly, the reference the others are held to.
void ApplyPlain(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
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
// Where a sample lies along an axis in 256ths of a cell, cell * 256 + fraction: the same place as
// AxisOf's, without its division (equal for every 16-bit value).
inline uint32_t Place(uint32_t v) { return (v * kCells + ((v + 1024) >> 11)) >> 8; }

// The larger of two values, without branches.
inline uint32_t Larger(uint32_t a, uint32_t b) { return a ^ ((a ^ b) & (0u - (a < b))); }

// The same values as ApplyPlain by the same tetrahedral sums, computed more cheaply:
//  - A fraction of 0 may equally be taken as 256 of the cell below (the corners it then weighs are
//    those it weighed before), so every axis has a next point, 1, 33 or 1089 entries on, and the
//    far corner is always 1123 on: white needs no special case.
//  - The corners after the first and second step are the one a step along the axis of the largest
//    fraction on, and the one a step against the axis of the smallest fraction back from the far
//    corner; where fractions tie, the corner chosen weighs nothing. Largest and smallest come out
//    of fraction and stride packed into one word, with no branch on colours that follow no pattern.
//  - The four corners' 16-bit samples are weighed in pairs by multiply-adds of signed 16-bit
//    words: the samples are shifted down by 32768 for it and back after the rounding shift.
void ApplyBaseline(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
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
void ApplyBaseline(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
    ApplyPlain(grid, rgb, out, width);
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BANDJET_GRID_AVX2 1

// Where 16-bit samples lie along an axis, as Place does.
__attribute__((target("avx2"))) inline __m256i Place8(__m256i v) {
    const __m256i rounding = _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(1024)), 11);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 5), rounding), 8);
}

// The cell below a place, with a fraction of 0 taken as 256 of the cell below it as in
// ApplyBaseline, and the fraction.
__attribute__((target("avx2"))) inline void Split8(__m256i place, __m256i* cell, __m256i* fraction) {
    const __m256i nonzero = _mm256_andnot_si256(_mm256_cmpeq_epi32(place, _mm256_setzero_si256()),
                                                _mm256_set1_epi32(1));
    *cell = _mm256_srli_epi32(_mm256_sub_epi32(place, nonzero), 8);
    *fraction = _mm256_sub_epi32(place, _mm256_slli_epi32(*cell, 8));
}

// The words of four pixels' corners at the indices j.
__attribute__((target("avx2"))) inline __m256i CornerWords(const uint64_t* points, const int32_t* j) {
    return _mm256_set_epi64x(static_cast<long long>(points[j[3]]), static_cast<long long>(points[j[2]]),
                             static_cast<long long>(points[j[1]]), static_cast<long long>(points[j[0]]));
}

// ApplyBaseline's sums for eight pixels at once: places, fractions and corners in the eight lanes
// of a vector, each corner's word loaded on its own (gather instructions cost more on many CPUs),
// and the corners weighed four pixels at a time. The pixels after the last eight go through
// ApplyBaseline.
__attribute__((target("avx2"))) void ApplyAvx2(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out,
                                               int32_t width) {
    const uint64_t* points = grid.points.data();
    const int outputs = grid.outputs;
    const __m256i strideBits = _mm256_set1_epi32(2047);
    const __m256i full = _mm256_set1_epi32(256), far = _mm256_set1_epi32(kRedStride + kGreenStride + kBlueStride);
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000)), half = _mm256_set1_epi32(128);
    // A gathered word holds two pixels' corners in each 128-bit half: the first and third of four
    // pixels go through the low words, the second and fourth through the high ones.
    const __m256i firstAndThird = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i secondAndFourth = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    alignas(32) uint16_t four[8 * 4];
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, rgb += 8 * 3, out += 8 * outputs) {
        __m256i cr, cg, cb, fr, fg, fb;
        Split8(Place8(RgbChannel8(rgb, 0)), &cr, &fr);
        Split8(Place8(RgbChannel8(rgb, 1)), &cg, &fg);
        Split8(Place8(RgbChannel8(rgb, 2)), &cb, &fb);
        const __m256i kr = _mm256_or_si256(_mm256_slli_epi32(fr, 11), _mm256_set1_epi32(kRedStride));
        const __m256i kg = _mm256_or_si256(_mm256_slli_epi32(fg, 11), _mm256_set1_epi32(kGreenStride));
        const __m256i kb = _mm256_or_si256(_mm256_slli_epi32(fb, 11), _mm256_set1_epi32(kBlueStride));
        const __m256i largest = _mm256_max_epu32(_mm256_max_epu32(kr, kg), kb);
        const __m256i smallest = _mm256_min_epu32(_mm256_min_epu32(kr, kg), kb);
        const __m256i f1 = _mm256_srli_epi32(largest, 11), f3 = _mm256_srli_epi32(smallest, 11);
        const __m256i f2 = _mm256_sub_epi32(_mm256_add_epi32(fr, _mm256_add_epi32(fg, fb)), _mm256_add_epi32(f1, f3));
        const __m256i i0 = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(cr, _mm256_set1_epi32(kRedStride)),
                                                             _mm256_mullo_epi32(cg, _mm256_set1_epi32(kGreenStride))),
                                            cb);
        const __m256i i1 = _mm256_add_epi32(i0, _mm256_and_si256(largest, strideBits));
        const __m256i i3 = _mm256_add_epi32(i0, far);
        const __m256i i2 = _mm256_sub_epi32(i3, _mm256_and_si256(smallest, strideBits));
        const __m256i w01 = _mm256_or_si256(_mm256_sub_epi32(full, f1), _mm256_slli_epi32(_mm256_sub_epi32(f1, f2), 16));
        const __m256i w23 = _mm256_or_si256(_mm256_sub_epi32(f2, f3), _mm256_slli_epi32(f3, 16));
        alignas(32) int32_t corners[4][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(corners[0]), i0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(corners[1]), i1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(corners[2]), i2);
        _mm256_store_si256(reinterpret_cast<__m256i*>(corners[3]), i3);
        for (int quarter = 0; quarter < 2; ++quarter) {
            const __m256i p0 = CornerWords(points, corners[0] + 4 * quarter);
            const __m256i p1 = CornerWords(points, corners[1] + 4 * quarter);
            const __m256i p2 = CornerWords(points, corners[2] + 4 * quarter);
            const __m256i p3 = CornerWords(points, corners[3] + 4 * quarter);
            const __m256i shift = _mm256_set1_epi32(4 * quarter);
            const __m256i lowSelect = _mm256_add_epi32(firstAndThird, shift);
            const __m256i highSelect = _mm256_add_epi32(secondAndFourth, shift);
            const __m256i low = _mm256_add_epi32(
                _mm256_madd_epi16(_mm256_xor_si256(_mm256_unpacklo_epi16(p0, p1), flip),
                                  _mm256_permutevar8x32_epi32(w01, lowSelect)),
                _mm256_madd_epi16(_mm256_xor_si256(_mm256_unpacklo_epi16(p2, p3), flip),
                                  _mm256_permutevar8x32_epi32(w23, lowSelect)));
            const __m256i high = _mm256_add_epi32(
                _mm256_madd_epi16(_mm256_xor_si256(_mm256_unpackhi_epi16(p0, p1), flip),
                                  _mm256_permutevar8x32_epi32(w01, highSelect)),
                _mm256_madd_epi16(_mm256_xor_si256(_mm256_unpackhi_epi16(p2, p3), flip),
                                  _mm256_permutevar8x32_epi32(w23, highSelect)));
            // Four pixels' four samples, in order.
            const __m256i samples = _mm256_xor_si256(
                _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, half), 8),
                                   _mm256_srai_epi32(_mm256_add_epi32(high, half), 8)),
                flip);
            if (outputs == 4) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * quarter), samples);
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i*>(four + 16 * quarter), samples);
            }
        }
        if (outputs == 3) {
            for (int p = 0; p < 8; ++p) std::memcpy(out + 3 * p, four + 4 * p, 3 * sizeof(uint16_t));
        }
    }
    if (x < width) ApplyBaseline(grid, rgb, out, width - x);
}
#endif

}  // namespace

bool GridKernelAvailable(GridKernel kernel) {
    switch (kernel) {
        case GridKernel::Plain:
        case GridKernel::Baseline: return true;
        case GridKernel::Avx2:
#if defined(BANDJET_GRID_AVX2)
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

void ApplyColourGridWith(GridKernel kernel, const ColourGrid& grid, const uint16_t* rgb, uint16_t* out,
                         int32_t width) {
    switch (kernel) {
        case GridKernel::Plain: ApplyPlain(grid, rgb, out, width); return;
        case GridKernel::Baseline: ApplyBaseline(grid, rgb, out, width); return;
        case GridKernel::Avx2:
#if defined(BANDJET_GRID_AVX2)
            ApplyAvx2(grid, rgb, out, width);
#else
            ApplyBaseline(grid, rgb, out, width);
#endif
            return;
    }
}

void ApplyColourGrid(const ColourGrid& grid, const uint16_t* rgb, uint16_t* out, int32_t width) {
    ApplyColourGridWith(GridKernelAvailable(GridKernel::Avx2) ? GridKernel::Avx2 : GridKernel::Baseline, grid, rgb,
                        out, width);
}

}  // namespace bandjet::print
