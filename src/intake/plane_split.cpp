// Colour mode 5: each 4-bit level plane feeds two output planes through their level tables.
#include <array>
#include <cstring>

#include "intake/extent_scan.h"
#include "intake/line_intake.h"
#include "intake/line_position.h"

namespace bandjet {

namespace {

// Output byte of each source byte, per output plane, for the 4-bit layout every mode-5 entry has.
constexpr std::array<std::array<uint8_t, 256>, 8> BuildByteTables() {
    std::array<std::array<uint8_t, 256>, 8> tables{};
    for (int k = 0; k < 8; ++k)
        for (unsigned v = 0; v < 256; ++v)
            tables[k][v] = static_cast<uint8_t>((LevelCode(k, v >> 4) << 4) | LevelCode(k, v & 15));
    return tables;
}
constexpr auto kByteTables = BuildByteTables();
static_assert(kByteTables[0][0x71] == 0x91 && kByteTables[4][0x71] == 0xA0);
static_assert(kByteTables[3][0x45] == 0x50 && kByteTables[7][0x45] == 0x50);

// Bits of one pixel that lie at or after pixel `from` (leading mask) / before `to` (trailing).
inline uint8_t PixelsFrom(int32_t from, int32_t bits) { return static_cast<uint8_t>(0xFF >> (from * bits)); }
inline uint8_t PixelsBefore(int32_t to, int32_t bits) { return static_cast<uint8_t>(0xFF << (8 - to * bits)); }

// Builds output plane k from the source line: pixels outside the window count as level 0.
void SplitInto(OutputContext& context, int k, const RasterPlane& entry, int16_t p, int32_t nbytes) {
    const int16_t o = context.planes[k].splitShift;
    const int32_t sourceBits = 8 >> p;
    const int32_t sourcePixels = 1 << p;
    int32_t outLen = nbytes >> (o - p);
    if (entry.width % (1 << o) != 0) ++outLen;
    uint8_t* out = context.scratch[k];

    // Bytes before the window's first byte stand for level 0; the window's edge bytes lose their
    // pixels outside it.
    const int32_t firstByte = entry.left >> p;
    const int32_t lastPixel = entry.width - entry.right - 1;
    const int32_t lastByte = lastPixel >> p;
    const uint8_t leading = PixelsFrom(entry.left % sourcePixels, sourceBits);
    const uint8_t trailing = PixelsBefore(lastPixel % sourcePixels + 1, sourceBits);
    auto sourceByte = [&](int32_t i) {
        uint8_t value = entry.data[i];
        if (i == firstByte) value &= leading;
        if (i == lastByte) value &= trailing;
        return value;
    };

    if (p == 1 && o == 1) {
        // One output byte per source byte, through the plane's byte table; level 0 maps to 0.
        const uint8_t* table = kByteTables[k].data();
        std::memset(out, 0, static_cast<size_t>(firstByte));
        out[firstByte] = table[sourceByte(firstByte)];
        for (int32_t i = firstByte + 1; i < lastByte; ++i) out[i] = table[entry.data[i]];
        if (lastByte > firstByte) out[lastByte] = table[sourceByte(lastByte)];
        if (outLen > lastByte + 1) std::memset(out + lastByte + 1, 0, static_cast<size_t>(outLen - lastByte - 1));
    } else {
        // Any other layout: one output pixel per source pixel, at the same pixel index.
        std::memset(out, 0, static_cast<size_t>(outLen));
        const int32_t outBits = 8 >> o;
        for (int32_t i = firstByte; i <= lastByte; ++i) {
            const uint8_t value = sourceByte(i);
            if (value == 0) continue;
            for (int32_t j = 0; j < sourcePixels; ++j) {
                const unsigned level = (value >> (8 - sourceBits * (j + 1))) & ((1u << sourceBits) - 1u);
                const unsigned code = LevelCode(k, level) & ((1u << outBits) - 1u);
                if (code == 0) continue;
                const int32_t pixel = i * sourcePixels + j;
                const int32_t within = pixel & ((1 << o) - 1);
                out[pixel >> o] = static_cast<uint8_t>(out[pixel >> o] | (code << (8 - outBits * (within + 1))));
            }
        }
    }

    LineWindow& window = context.windows[k];
    window.data = out;
    window.left = 0;
    window.right = 0;
    // The window covers the output bytes; a width past 32767 only adds the zero byte of an odd
    // width, so it is held at the largest pixel count the record takes.
    const int32_t width = outLen << o;
    window.width = static_cast<int16_t>(width > 32767 ? 32767 : width);
    LineMark& mark = context.planes[k].current;
    mark.blank = ScanWindowExtent(window, o, &mark.firstByte, &mark.lastByte);
}

}  // namespace

void SplitLevelPlanes(OutputContext& context, const RasterLine* line) {
    for (int i = 0; i < context.sourcePlaneCount; ++i) {
        const RasterPlane& entry = line->planes[i];
        const int pair[2] = {i, i + 4};
        for (int k : pair) {
            context.windows[k].width = entry.width;
            context.windows[k].left = entry.left;
            context.windows[k].right = entry.right;
            SetLinePosition(context.planes[k].current, line->lineNumber, context.linesPerBand);
        }
        if (EntryBlank(entry)) {
            for (int k : pair) SetBlank(context.planes[k].current);
            continue;
        }
        const int16_t p = context.planes[i].pixelShift;
        const int32_t nbytes = ((entry.width - entry.right - 1) >> p) + 1;
        for (int k : pair) SplitInto(context, k, entry, p, nbytes);
    }
}

}  // namespace bandjet
