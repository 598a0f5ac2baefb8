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

// Builds output plane k from the source line, both at 4 bits per pixel (every colour-mode-5
// entry has that layout): one output byte per source byte through the plane's byte table.
// Pixels outside the window count as level 0, which prints nothing.
void SplitInto(OutputContext& context, int k, const RasterPlane& entry, int32_t nbytes) {
    constexpr int16_t kShift = 1;  // two pixels per byte, high nibble first
    int32_t outLen = nbytes;
    if (entry.width % 2 != 0) ++outLen;  // the odd width's extra byte, which stays 0
    uint8_t* out = context.scratch[k];
    const uint8_t* table = kByteTables[k].data();

    const int32_t firstByte = entry.left >> kShift;
    const int32_t lastPixel = entry.width - entry.right - 1;
    const int32_t lastByte = lastPixel >> kShift;
    const uint8_t leading = entry.left % 2 != 0 ? 0x0F : 0xFF;
    const uint8_t trailing = lastPixel % 2 == 0 ? 0xF0 : 0xFF;
    std::memset(out, 0, static_cast<size_t>(firstByte));
    if (firstByte == lastByte) {
        out[firstByte] = table[entry.data[firstByte] & leading & trailing];
    } else {
        out[firstByte] = table[entry.data[firstByte] & leading];
        for (int32_t i = firstByte + 1; i < lastByte; ++i) out[i] = table[entry.data[i]];
        out[lastByte] = table[entry.data[lastByte] & trailing];
    }
    if (outLen > lastByte + 1) std::memset(out + lastByte + 1, 0, static_cast<size_t>(outLen - lastByte - 1));

    LineWindow& window = context.windows[k];
    window.data = out;
    window.left = 0;
    window.right = 0;
    // The window covers the output bytes; a width past 32767 only adds the zero byte of an odd
    // width, so it is held at the largest pixel count the record takes.
    const int32_t width = outLen << kShift;
    window.width = static_cast<int16_t>(width > 32767 ? 32767 : width);
    LineMark& mark = context.planes[k].current;
    mark.blank = ScanWindowExtent(window, kShift, &mark.firstByte, &mark.lastByte);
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
        const int32_t nbytes = ((entry.width - entry.right - 1) >> 1) + 1;
        for (int k : pair) SplitInto(context, k, entry, nbytes);
    }
}

}  // namespace bandjet
