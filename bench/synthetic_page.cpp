/*
 * Makes four-plane test pages whose bytes depend on the arguments alone. MakeSyntheticPage sizes
 * and clears the buffer, seeds one Random and calls the drawer for the kind; blank pages stay
 * cleared. The drawers set pixels through SetPixel, which can add bits but not clear them, so they
 * rely on that zeroed start. DrawSmooth takes no Random, so its pages are the same for any seed.
 */
#include "synthetic_page.h"

#include <cmath>

namespace bandjet::bench {
namespace {

struct Random {
    // Must not be zero, or next returns zero for ever.
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
};

constexpr int kMaxLevel = 4;  // highest level a 4-bit page uses

// Writes pixel x of a packed line.
void SetPixel(uint8_t* row, int x, int bitsPerPixel, unsigned value) {
    const int perByte = 8 / bitsPerPixel;
    // The leftmost pixel takes the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0; at 1
    // bit, x = 0 shifts by 7.
    const int shift = 8 - bitsPerPixel * (x % perByte + 1);
    row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (value << shift));
}

// Lines of text: rows of glyph cells, each glyph a few strokes drawn from the seed.
void DrawText(SyntheticPage& page, Random& random) {
    const int ink = page.bitsPerPixel == 1 ? 1 : kMaxLevel;
    const int cell = 40;        // glyph cell width in pixels
    const int rowHeight = 34;   // glyph height in lines
    const int rowPitch = 470;   // about 7 % of the lines carry ink
    const int margin = page.width / 12;
    uint8_t* plane = page.data.data() + 3 * page.planeBytes();  // black plane
    for (int top = page.height / 20; top + rowHeight < page.height; top += rowPitch) {
        for (int x0 = margin; x0 + cell < page.width - margin; x0 += cell) {
            if (random.next() % 7 == 0) continue;  // a space between words
            const int strokes = 2 + static_cast<int>(random.next() % 3);
            for (int s = 0; s < strokes; ++s) {
                const bool vertical = random.next() % 2 == 0;
                const int sx = x0 + 4 + static_cast<int>(random.next() % (cell - 12));
                const int sy = top + static_cast<int>(random.next() % (rowHeight - 6));
                // The ranges keep a stroke in its cell, so no pixel needs clipping. A vertical
                // stroke starting 27 lines down gets 6 or 7 lines and ends within the 34 of the
                // glyph; its 4-pixel width fits as sx is at most x0 + 31.
                const int length = vertical ? static_cast<int>(6 + random.next() % (top + rowHeight - sy - 5))
                                            : static_cast<int>(6 + random.next() % (x0 + cell - sx - 5));
                for (int t = 0; t < length; ++t)
                    for (int w = 0; w < 4; ++w) {
                        const int x = vertical ? sx + w : sx + t;
                        const int y = vertical ? sy + t : sy + w;
                        SetPixel(plane + static_cast<size_t>(y) * page.bytesPerLine, x, page.bitsPerPixel, ink);
                    }
            }
        }
    }
}

// A smooth tone per plane, 0 to 1, that changes slowly across the page.
double Tone(int plane, int x, int y, int width, int height) {
    const double u = static_cast<double>(x) / width;
    const double v = static_cast<double>(y) / height;
    // Stays within 0.05 and 0.95, so tone times levels is below levels and DrawSmooth has room to
    // go one level up.
    return 0.5 + 0.45 * std::sin(6.0 * u + 4.0 * v + plane * 1.7) * std::cos(3.0 * v - 2.0 * u + plane);
}

// Floyd-Steinberg-style diffusion along the line of a noisy tone: nearly random bytes.
void DrawDense(SyntheticPage& page, Random& random) {
    const int levels = page.bitsPerPixel == 1 ? 1 : kMaxLevel;
    // Slot x + 1 belongs to pixel x, so the slots at both ends catch what leaves the line.
    std::vector<double> error(static_cast<size_t>(page.width) + 2);
    for (int p = 0; p < page.planes; ++p) {
        std::fill(error.begin(), error.end(), 0.0);
        for (int y = 0; y < page.height; ++y) {
            uint8_t* row = page.data.data() + p * page.planeBytes() + static_cast<size_t>(y) * page.bytesPerLine;
            double carry = 0;
            for (int x = 0; x < page.width; ++x) {
                const double noise = (random.next() % 1024) / 1024.0 - 0.5;
                const double want = (Tone(p, x, y, page.width, page.height) + 0.9 * noise) * levels + carry + error[x + 1];
                int level = static_cast<int>(std::lround(want));
                level = level < 0 ? 0 : level > levels ? levels : level;
                // Taken from the value before the clamp, so the part cut off goes on to the
                // neighbours.
                const double e = want - level;
                carry = e * 7 / 16;
                error[x] += e * 3 / 16;
                // Assigns instead of adding: pixel x has used up the old value, and the slot now
                // collects for the line below.
                error[x + 1] = e * 5 / 16;
                error[x + 2] += e / 16;
                if (level != 0) SetPixel(row, x, page.bitsPerPixel, static_cast<unsigned>(level));
            }
        }
    }
}

// A 4 x 4 ordered dither of a slow tone between the two levels around it.
void DrawSmooth(SyntheticPage& page) {
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int levels = page.bitsPerPixel == 1 ? 1 : kMaxLevel;
    for (int p = 0; p < page.planes; ++p) {
        for (int y = 0; y < page.height; ++y) {
            uint8_t* row = page.data.data() + p * page.planeBytes() + static_cast<size_t>(y) * page.bytesPerLine;
            for (int x = 0; x < page.width; ++x) {
                // The tone is held over blocks of 64 pixels, as a photo's flat areas are.
                const double tone = Tone(p, x / 64 * 64, y / 64 * 64, page.width, page.height) * levels;
                const int low = static_cast<int>(tone);
                const double threshold = (kBayer[y % 4][x % 4] + 0.5) / 16.0;
                // A tone of 2.3 beats the thresholds of matrix entries 0 to 4 (4.5 / 16 = 0.28)
                // but not of 5, so 5 of 16 pixels get level 3 and the rest level 2.
                const int level = tone - low > threshold ? low + 1 : low;
                if (level != 0) SetPixel(row, x, page.bitsPerPixel, static_cast<unsigned>(level > levels ? levels : level));
            }
        }
    }
}

}  // namespace

const char* PageKindName(PageKind kind) {
    switch (kind) {
        case PageKind::kBlank: return "blank";
        case PageKind::kText: return "text";
        case PageKind::kDensePhoto: return "dense photo";
        case PageKind::kSmoothPhoto: return "smooth photo";
    }
    return "?";
}

SyntheticPage MakeSyntheticPage(PageKind kind, int width, int height, int bitsPerPixel, uint32_t seed) {
    // Rows are padded to whole bytes: 1001 pixels at 1 bit take 126.
    SyntheticPage page{width, height, 4, bitsPerPixel, (width * bitsPerPixel + 7) / 8, {}};
    page.data.assign(static_cast<size_t>(page.planes) * page.planeBytes(), 0);
    // The seed has 32 bits and the constant has bits set above them, so the state cannot start at
    // zero.
    Random random{0x9E3779B97F4A7C15ull ^ seed};
    switch (kind) {
        case PageKind::kBlank: break;
        case PageKind::kText: DrawText(page, random); break;
        case PageKind::kDensePhoto: DrawDense(page, random); break;
        case PageKind::kSmoothPhoto: DrawSmooth(page); break;
    }
    return page;
}

}  // namespace bandjet::bench
