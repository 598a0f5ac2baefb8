#include "render/page_render.h"

#include <cmath>

namespace bandjet::render {

namespace {

using decode::DecodedPage;
using decode::DecodedPlane;

int PixelValue(const std::vector<uint8_t>& line, int bits, int x) {
    const int perByte = 8 / bits;
    const size_t byte = static_cast<size_t>(x / perByte);
    if (byte >= line.size()) return 0;
    const int shift = 8 - bits * (x % perByte + 1);
    return (line[byte] >> shift) & ((1 << bits) - 1);
}

int LargestCode(int plane) {
    int largest = 1;
    for (uint8_t code : decode::kLevelSplits[plane].levels) largest = code > largest ? code : largest;
    return largest;
}

// The share of ink of one pixel of one plane, 0 to 1.
double Tone(const DecodedPlane& plane, int colorMode, int index, int x, int64_t y, const LevelCounts& levels) {
    const int value = PixelValue(plane.lines[static_cast<size_t>(y)], plane.bitsPerPixel, x);
    if (colorMode == 5) {
        const double tone = static_cast<double>(value) / LargestCode(index);
        return tone > 1 ? 1 : tone;
    }
    const size_t at = static_cast<size_t>(index);
    if (at < levels.size() && levels[at] >= 2) {
        const int top = levels[at] - 1;
        return static_cast<double>(value < top ? value : top) / top;
    }
    return static_cast<double>(value) / ((1 << plane.bitsPerPixel) - 1);
}

// The source level whose codes in output planes i and i + 4 are a and b, as a share of ink.
double PairTone(int i, int a, int b) {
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

uint8_t ToByte(double share) { return static_cast<uint8_t>(std::lround(255.0 * share)); }

// Which of red, green and blue an ink takes away.
void Absorb(uint8_t letter, double tone, double rgb[3]) {
    switch (letter & 0x7F) {
        case decode::kLetterC: rgb[0] *= 1 - tone; break;
        case decode::kLetterM: rgb[1] *= 1 - tone; break;
        case decode::kLetterY: rgb[2] *= 1 - tone; break;
        default:
            for (int c = 0; c < 3; ++c) rgb[c] *= 1 - tone;
            break;
    }
}

Image Blank(const DecodedPage& page, int channels) {
    Image image;
    image.width = page.widthPixels;
    image.height = static_cast<int>(page.height);
    image.channels = channels;
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * channels, 255);
    return image;
}

bool Built(const DecodedPage& page) {
    for (const DecodedPlane& plane : page.planes) {
        if (static_cast<int64_t>(plane.lines.size()) != page.height) return false;
    }
    return true;
}

}  // namespace

Image CompositePage(const DecodedPage& page, int colorMode, const LevelCounts& levels) {
    Image image = Blank(page, 3);
    if (!Built(page)) return image;
    const int planes = static_cast<int>(page.planes.size());
    for (int64_t y = 0; y < page.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            double rgb[3] = {1, 1, 1};
            if (colorMode == 5 && planes == 8) {
                for (int i = 0; i < 4; ++i) {
                    const DecodedPlane& first = page.planes[static_cast<size_t>(i)];
                    const DecodedPlane& second = page.planes[static_cast<size_t>(i + 4)];
                    const int a = PixelValue(first.lines[static_cast<size_t>(y)], first.bitsPerPixel, x);
                    const int b = PixelValue(second.lines[static_cast<size_t>(y)], second.bitsPerPixel, x);
                    if (a || b) Absorb(first.letter, PairTone(i, a, b), rgb);
                }
            } else {
                for (int p = 0; p < planes; ++p) {
                    const double tone = Tone(page.planes[static_cast<size_t>(p)], colorMode, p, x, y, levels);
                    if (tone > 0) Absorb(page.planes[static_cast<size_t>(p)].letter, tone, rgb);
                }
            }
            uint8_t* pixel = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
            for (int c = 0; c < 3; ++c) pixel[c] = ToByte(rgb[c]);
        }
    }
    return image;
}

Image PlaneImage(const DecodedPage& page, int colorMode, size_t plane, const LevelCounts& levels) {
    Image image = Blank(page, 1);
    if (!Built(page) || plane >= page.planes.size()) return image;
    for (int64_t y = 0; y < page.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double tone = Tone(page.planes[plane], colorMode, static_cast<int>(plane), x, y, levels);
            image.pixels[static_cast<size_t>(y) * image.width + x] = ToByte(1 - tone);
        }
    }
    return image;
}

}  // namespace bandjet::render
