/*
 * Turns packed ink planes into 8-bit pixels, either an RGB picture of all the inks together or a
 * grey picture of one plane. Setup computes lookup tables from the plane depth, the ink letters
 * and the level counts, and drawing a row then only reads them. A whole page goes through Draw,
 * which builds one renderer and runs RenderRow on each line. The order in which setup packs plane
 * values into a table index must match the order used when rows are drawn.
 */
#include "render/page_render.h"

#include <cmath>

#include "print/colour_modes.h"

namespace bandjet::render {

namespace {

using decode::DecodedPage;
using decode::DecodedPlane;

// Pixels are packed from the high bits down. At 2 bits, x = 5 is the second pixel of byte 1, so
// the shift is 8 - 2 * 2 = 4. A depth above 8 would make perByte zero, so bits must stay within 1
// to 8.
int PixelValue(const uint8_t* line, int bits, int x) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    return (line[x / perByte] >> shift) & ((1 << bits) - 1);
}

// Starting at 1 keeps the result usable as a divisor even when a plane's codes are all zero.
int LargestCode(int plane) {
    int largest = 1;
    for (uint8_t code : decode::kLevelSplits[plane].levels) largest = code > largest ? code : largest;
    return largest;
}

// The share of ink of a value of one plane, 0 to 1.
double Tone(int value, int bits, int colorMode, int index, const LevelCounts& levels) {
    // In this mode a plane is weighed against its own largest code. The pixel's bits may hold a
    // larger number than that, hence the cap at full ink.
    if (colorMode == print::kColourModeLevels) {
        const double tone = static_cast<double>(value) / LargestCode(index);
        return tone > 1 ? 1 : tone;
    }
    // A known level count of at least 2 sets full ink at its last level, and the lower bound also
    // avoids dividing by zero. With 3 levels at 2 bits, value 1 gives 0.5 and both 2 and 3 give 1.
    // Otherwise the whole range of the bits counts, so 1 at 2 bits gives 1/3.
    const size_t at = static_cast<size_t>(index);
    if (at < levels.size() && levels[at] >= 2) {
        const int top = levels[at] - 1;
        return static_cast<double>(value < top ? value : top) / top;
    }
    return static_cast<double>(value) / ((1 << bits) - 1);
}

// The source level whose codes in output planes i and i + 4 are a and b, as a share of ink.
double PairTone(int i, int a, int b) {
    // Plane i + 4 must exist in the split table, so i runs from 0 to 3. The search goes upwards,
    // so when two levels share the same pair of codes the lower one is taken.
    const decode::LevelSplit& first = decode::kLevelSplits[i];
    const decode::LevelSplit& second = decode::kLevelSplits[i + 4];
    for (int level = 0; level < first.levelCount; ++level) {
        if (first.levels[level] == a && second.levels[level] == b) {
            return static_cast<double>(level) / (first.levelCount - 1);
        }
    }
    // Codes no level gives: their combined share of what the two planes can hold.
    const double tone = static_cast<double>(a + b) / (LargestCode(i) + LargestCode(i + 4));
    return tone > 1 ? 1 : tone;
}

// Expects a share from 0 to 1. Halves round away from zero, so 0.5 becomes 128.
uint8_t ToByte(double share) { return static_cast<uint8_t>(std::lround(255.0 * share)); }

// Which of red, green and blue an ink takes away: 1 << channel, all three for K and k.
unsigned Absorbed(uint8_t letter) {
    // The top bit is masked off, so letters that differ only there absorb the same light. Any
    // letter other than C, M or Y counts as black.
    switch (letter & 0x7F) {
        case decode::kLetterC: return 1;
        case decode::kLetterM: return 2;
        case decode::kLetterY: return 4;
        default: return 7;
    }
}

// The light left of white paper under the values, multiplied ink by ink in plane order; values
// without ink leave the light as it is.
void Composite(const RowRenderer& r, const int* values, double rgb[3]) {
    // Each channel is a product of what the inks leave. C and K both at tone 0.5 leave red 0.25
    // and green and blue 0.5, which become 64, 128 and 128.
    rgb[0] = rgb[1] = rgb[2] = 1;
    const int inks = r.pairs ? 4 : r.planeCount;
    for (int i = 0; i < inks; ++i) {
        const int a = values[i];
        const int b = r.pairs ? values[i + 4] : 0;
        if (a == 0 && b == 0) continue;
        // The index follows the fill order in MakeRowRenderer: a in the high bits, b in the low
        // ones. At 2 bits, a = 2 and b = 1 read entry 9.
        const double left = r.left[i][static_cast<size_t>(r.pairs ? a << r.bits | b : a)];
        const unsigned absorbed = Absorbed(r.letters[i]);
        for (int c = 0; c < 3; ++c) {
            if (absorbed & (1u << c)) rgb[c] *= left;
        }
    }
}

// The keyed composite a byte of every plane at a time: the pixels of a byte differ only in
// their shift, so each plane's byte is read once for all of them.
template <int kBits>
void RenderKeyed(const RowRenderer& r, const uint8_t* const planeRows[], uint8_t* out) {
    constexpr int kPerByte = 8 / kBits;
    constexpr unsigned kMask = (1u << kBits) - 1;
    const int planes = r.planeCount;
    const uint8_t* keyed = r.keyed.data();
    for (int x = 0; x < r.width; x += kPerByte) {
        unsigned bytes[decode::kMaxPlanes] = {};
        for (int p = 0; p < planes; ++p) bytes[p] = planeRows[p][x / kPerByte];
        // The last byte may be only partly used: a width of 10 at 1 bit takes 2 pixels from the
        // second byte, and nothing is written past the row's end.
        const int count = r.width - x < kPerByte ? r.width - x : kPerByte;
        for (int i = 0; i < count; ++i) {
            const int shift = 8 - kBits * (i + 1);
            unsigned key = 0;
            // Plane p sits at bit p * kBits, the layout the keyed table was filled with. At 2
            // bits, values 1, 0, 3 in planes 0 to 2 give 1 + 48 = 49.
            for (int p = 0; p < planes; ++p) key |= ((bytes[p] >> shift) & kMask) << (p * kBits);
            const uint8_t* colour = keyed + static_cast<size_t>(key) * 3;
            uint8_t* pixel = out + static_cast<size_t>(x + i) * 3;
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
        }
    }
}

}  // namespace

RowRenderer MakeRowRenderer(int width, int bits, int planeCount, const uint8_t* letters, int colorMode,
                            const LevelCounts& levels, int plane) {
    RowRenderer r;
    r.width = width;
    r.bits = bits < 1 ? 1 : bits;
    r.planeCount = planeCount;
    r.plane = plane;
    r.channels = plane < 0 ? 3 : 1;
    // Only the levels mode with exactly eight planes joins plane i with plane i + 4 as one ink.
    // Elsewhere each plane darkens the page by itself.
    r.pairs = colorMode == print::kColourModeLevels && planeCount == 8;
    for (int p = 0; p < planeCount && p < decode::kMaxPlanes; ++p) r.letters[p] = letters[p];
    const int values = 1 << r.bits;
    // A single plane needs just one grey byte per value, with no ink as white. Returning here
    // leaves left and keyed empty, which is why RenderRow tests plane first.
    if (plane >= 0) {
        for (int v = 0; v < values; ++v) r.grey.push_back(ToByte(1 - Tone(v, r.bits, colorMode, plane, levels)));
        return r;
    }
    const int inks = r.pairs ? 4 : planeCount;
    for (int i = 0; i < inks; ++i) {
        if (r.pairs) {
            for (int a = 0; a < values; ++a) {
                for (int b = 0; b < values; ++b) r.left[i].push_back(1 - PairTone(i, a, b));
            }
        } else {
            for (int v = 0; v < values; ++v) r.left[i].push_back(1 - Tone(v, r.bits, colorMode, i, levels));
        }
    }
    // When all the planes' bits fit in a small key, every combination is composited in advance.
    // Four planes at 2 bits would need 256 entries of 3 bytes. Composite reads left and letters,
    // so both must be filled before this point.
    if (planeCount * r.bits <= kKeyBits) {
        const int keys = 1 << (planeCount * r.bits);
        r.keyed.resize(static_cast<size_t>(keys) * 3);
        int valuesOf[decode::kMaxPlanes] = {};
        for (int key = 0; key < keys; ++key) {
            for (int p = 0; p < planeCount; ++p) valuesOf[p] = (key >> (p * r.bits)) & (values - 1);
            double rgb[3];
            Composite(r, valuesOf, rgb);
            for (int c = 0; c < 3; ++c) r.keyed[static_cast<size_t>(key) * 3 + c] = ToByte(rgb[c]);
        }
    }
    return r;
}

// The first plane's depth is used for all planes, and a page without planes gets 1 bit.
RowRenderer MakeRowRenderer(const DecodedPage& page, int colorMode, const LevelCounts& levels, int plane) {
    uint8_t letters[decode::kMaxPlanes] = {};
    const int count = static_cast<int>(page.planes.size());
    for (int p = 0; p < count && p < decode::kMaxPlanes; ++p) letters[p] = page.planes[static_cast<size_t>(p)].letter;
    const int bits = page.planes.empty() ? 1 : page.planes[0].bitsPerPixel;
    return MakeRowRenderer(page.widthPixels, bits, count, letters, colorMode, levels, plane);
}

// Writes one byte per pixel for a single plane and three for a composite, so out must hold width
// times r.channels bytes.
void RenderRow(const RowRenderer& r, const uint8_t* const planeRows[], uint8_t* out) {
    const int bits = r.bits;
    if (r.plane >= 0) {
        const uint8_t* line = planeRows[r.plane];
        for (int x = 0; x < r.width; ++x) out[x] = r.grey[static_cast<size_t>(PixelValue(line, bits, x))];
        return;
    }
    const int planes = r.planeCount;
    if (!r.keyed.empty()) {
        switch (bits) {
            case 1: return RenderKeyed<1>(r, planeRows, out);
            case 2: return RenderKeyed<2>(r, planeRows, out);
            case 4: return RenderKeyed<4>(r, planeRows, out);
            default: break;
        }
        // Depths without their own RenderKeyed version build the same key pixel by pixel.
        for (int x = 0; x < r.width; ++x) {
            unsigned key = 0;
            for (int p = 0; p < planes; ++p) key |= static_cast<unsigned>(PixelValue(planeRows[p], bits, x)) << (p * bits);
            const uint8_t* colour = &r.keyed[static_cast<size_t>(key) * 3];
            out[x * 3] = colour[0];
            out[x * 3 + 1] = colour[1];
            out[x * 3 + 2] = colour[2];
        }
        return;
    }
    int values[decode::kMaxPlanes] = {};
    for (int x = 0; x < r.width; ++x) {
        bool any = false;
        for (int p = 0; p < planes; ++p) {
            values[p] = PixelValue(planeRows[p], bits, x);
            any = any || values[p] != 0;
        }
        uint8_t* pixel = out + static_cast<size_t>(x) * 3;
        // With no ink, Composite would leave full light, so white is written directly and the
        // floating-point work is skipped.
        if (!any) {
            pixel[0] = pixel[1] = pixel[2] = 255;
            continue;
        }
        double rgb[3];
        Composite(r, values, rgb);
        for (int c = 0; c < 3; ++c) pixel[c] = ToByte(rgb[c]);
    }
}

namespace {

Image Blank(const DecodedPage& page, int channels) {
    Image image;
    image.width = page.widthPixels;
    image.height = static_cast<int>(page.height);
    image.channels = channels;
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * channels, 255);
    return image;
}

// Draw indexes each plane by line number, so every plane must hold exactly page.height lines. A
// page without planes passes, and Draw tests for that itself.
bool Built(const DecodedPage& page) {
    for (const DecodedPlane& plane : page.planes) {
        if (static_cast<int64_t>(plane.lines.size()) != page.height) return false;
    }
    return true;
}

Image Draw(const DecodedPage& page, int colorMode, const LevelCounts& levels, int plane) {
    // The blank image doubles as the result when nothing can be drawn, so callers still get a
    // white picture of the page's size.
    Image image = Blank(page, plane < 0 ? 3 : 1);
    if (!Built(page) || page.planes.empty() || page.widthPixels == 0) return image;
    if (plane >= static_cast<int>(page.planes.size())) return image;
    const RowRenderer renderer = MakeRowRenderer(page, colorMode, levels, plane);
    const uint8_t* rows[decode::kMaxPlanes] = {};
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
    for (int64_t y = 0; y < page.height; ++y) {
        for (size_t p = 0; p < page.planes.size() && p < decode::kMaxPlanes; ++p) {
            rows[p] = page.planes[p].lines[static_cast<size_t>(y)].data();
        }
        RenderRow(renderer, rows, image.pixels.data() + rowBytes * static_cast<size_t>(y));
    }
    return image;
}

}  // namespace

Image CompositePage(const DecodedPage& page, int colorMode, const LevelCounts& levels) {
    // A negative plane selects the three-channel composite throughout.
    return Draw(page, colorMode, levels, -1);
}

Image PlaneImage(const DecodedPage& page, int colorMode, size_t plane, const LevelCounts& levels) {
    return Draw(page, colorMode, levels, static_cast<int>(plane));
}

}  // namespace bandjet::render
