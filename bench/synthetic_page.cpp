#include "synthetic_page.h"

namespace bandjet::bench {

SyntheticPage MakeSyntheticPage(int width, int height, int planes, int bitsPerPixel) {
    SyntheticPage page{width, height, planes, bitsPerPixel, (width * bitsPerPixel + 7) / 8, {}};
    page.data.assign(static_cast<size_t>(planes) * height * page.bytesPerLine, 0);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int p = 0; p < planes; ++p) {
        for (int y = 0; y < height; ++y) {
            // Every eighth block of 64 lines is blank; margins of a tenth of the width.
            if ((y / 64) % 8 == 7) continue;
            uint8_t* row = page.data.data() + (static_cast<size_t>(p) * height + y) * page.bytesPerLine;
            const int margin = page.bytesPerLine / 10;
            for (int x = margin; x < page.bytesPerLine - margin; ++x) {
                const int column = x / 16;
                if ((column + y / 24 + p) % 3 == 0) {
                    row[x] = static_cast<uint8_t>(next() & 0xFF);  // dithered tone
                } else if ((column + p) % 5 == 0) {
                    row[x] = 0xFF;  // solid run
                } else if ((y % 24) < 14 && (x % 7) < 3) {
                    row[x] = static_cast<uint8_t>(0x3C << (p % 2));  // text-like strokes
                }
            }
        }
    }
    return page;
}

}  // namespace bandjet::bench
