// The plain halftoner and packer the fast kernels are held to; see reference_halftone.h.
#include "reference_halftone.h"

#include <algorithm>
#include <cstring>

namespace bandjet::print::reference {
namespace {

// One level step in the scaled units where an ink amount a counts a × (levelCount - 1).
constexpr int32_t kStep = 65535;
constexpr uint32_t kStepUnsigned = 65535;

// Holds each of 0 to 63 once; OrderedRow picks the row by y & 7 and the column by x & 7.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// Even rows run left to right and odd ones right to left. Both error buffers need at least width +
// 2 entries, and rows must come in page order, since each call leaves its errors for the next.
void DiffuseRow(Halftoner& h, const uint16_t* ink, int32_t width, int32_t y, uint8_t* levels) {
    const int32_t top = h.levelCount - 1;
    // After the swap this buffer still holds the errors of the row just used up; the loop only
    // adds to it, so it must start at zero.
    std::fill(h.nextError.begin(), h.nextError.end(), 0);
    const bool forward = (y & 1) == 0;
    const int32_t step = forward ? 1 : -1;
    int32_t* error = h.error.data() + 1;  // error[-1] and error[width] are margins
    int32_t* below = h.nextError.data() + 1;
    for (int32_t i = 0; i < width; ++i) {
        const int32_t x = forward ? i : width - 1 - i;
        const int32_t amount = ink[x];
        // Blank and full pixels drop the error that reached them and pass none on, so white stays
        // free of dots and solids stay free of holes.
        if (amount == 0 || amount == 65535) {
            levels[x] = static_cast<uint8_t>(amount == 0 ? 0 : top);
            continue;
        }
        const int32_t value = amount * top + error[x];
        // With four levels, ink 30000 and no error, value is 90000, the level 1 and e 24465,
        // shared out as 10703, 4587, 7645 and 1530. Carried error can make value negative, which
        // gives level 0.
        const int32_t level = value <= kStep / 2 ? 0 : std::min(top, (value + kStep / 2) / kStep);
        levels[x] = static_cast<uint8_t>(level);
        const int32_t e = value - level * kStep;
        const int32_t ahead = e * 7 / 16, behindBelow = e * 3 / 16, straightBelow = e * 5 / 16;
        error[x + step] += ahead;
        below[x - step] += behindBelow;
        below[x] += straightBelow;
        // Takes what the truncated divisions leave over, so the four shares add up to e exactly.
        below[x + step] += e - ahead - behindBelow - straightBelow;
    }
    h.error.swap(h.nextError);
}

void OrderedRow(const Halftoner& h, const uint16_t* ink, int32_t width, int32_t y, uint8_t* levels) {
    const uint32_t top = static_cast<uint32_t>(h.levelCount - 1);
    // A remainder rounds up when it passes the cell's threshold, (m + 0.5) / 64 of a step.
    uint32_t threshold[8];
    // Runs from 511 for cell 0 to 65023 for cell 63, so a remainder of 0 never rounds up and blank
    // pixels stay blank.
    for (int i = 0; i < 8; ++i) threshold[i] = (2u * kBayer[y & 7][i] + 1u) * kStepUnsigned / 128u;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t value = uint32_t{ink[x]} * top;
        const uint32_t base = value / kStepUnsigned;
        const uint32_t up = value - base * kStepUnsigned > threshold[x & 7] ? 1u : 0u;
        levels[x] = static_cast<uint8_t>(base + up > top ? top : base + up);
    }
}

}  // namespace

Halftoner MakeHalftoner(Dither method, int levelCount, int32_t width) {
    Halftoner h;
    h.method = method;
    // Keeps top at 1 or more.
    h.levelCount = std::max(levelCount, 2);
    if (method == Dither::Diffusion) {
        h.error.assign(static_cast<size_t>(width) + 2, 0);
        h.nextError.assign(static_cast<size_t>(width) + 2, 0);
    }
    return h;
}

void HalftoneRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, uint8_t* levels) {
    if (halftoner.method == Dither::Ordered) {
        OrderedRow(halftoner, ink, width, y, levels);
    } else {
        DiffuseRow(halftoner, ink, width, y, levels);
    }
}

void PackLevels(const uint8_t* levels, int32_t width, int bitsPerPixel, uint8_t* packed) {
    const int perByte = 8 / bitsPerPixel;
    const int32_t bytes = PackedBytes(width, bitsPerPixel);
    std::memset(packed, 0, static_cast<size_t>(bytes));
    const auto mask = static_cast<uint8_t>((1 << bitsPerPixel) - 1);
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t level = levels[x] & mask;
        if (level == 0) continue;
        // At 2 bits, pixel 5 is the second of byte 1 and shifts by 4. The depth must divide 8.
        const int shift = 8 - bitsPerPixel * (x % perByte + 1);
        packed[x / perByte] = static_cast<uint8_t>(packed[x / perByte] | (level << shift));
    }
}

bool FindInkWindow(const uint8_t* levels, int32_t width, int32_t* left, int32_t* right) {
    int32_t first = 0;
    while (first < width && levels[first] == 0) ++first;
    if (first == width) {
        *left = width;
        *right = 0;
        return false;
    }
    // Needs no bounds check: the inked pixel at first ends the search.
    int32_t last = width - 1;
    while (levels[last] == 0) --last;
    *left = first;
    *right = width - 1 - last;
    return true;
}

}  // namespace bandjet::print::reference
