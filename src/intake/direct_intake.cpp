// Colour modes 1 to 4: every source plane becomes its output plane's line buffer.
#include <cstring>

#include "intake/extent_scan.h"
#include "intake/line_intake.h"
#include "intake/line_position.h"

namespace bandjet {

// The caller's line is only read. The inked span is found at pixel level inside the window. When
// its edge bytes hold pixels outside the window, the span is copied into the plane's scratch line
// with those two bytes masked, so no pixel outside the window reaches the printer; otherwise the
// encoder codes the caller's bytes where they are. Either way the span's bytes sit at their own
// indexes.
void TakeLineDirect(OutputContext& context, const RasterLine* line) {
    const LinePosition position = PositionOf(line->lineNumber, context.linesPerBand);
    for (int i = 0; i < context.sourcePlaneCount; ++i) {
        const RasterPlane& entry = line->planes[i];
        LineWindow& window = context.windows[i];
        LineMark& mark = context.planes[i].current;
        window.width = entry.width;
        window.left = entry.left;
        window.right = entry.right;
        SetLinePosition(mark, position);
        if (EntryBlank(entry)) {
            SetBlank(mark);
            continue;
        }

        const int16_t shift = context.planes[i].pixelShift;
        const int32_t end = entry.width - entry.right;
        const int32_t inByte = (1 << shift) - 1;
        if ((entry.left & inByte) == 0 && (end & inByte) == 0) {
            // A window of whole bytes, as drivers mostly pass: no pixel outside it shares a byte
            // with it, so its first and last non-zero byte are the span, coded where it is.
            mark.blank = ScanByteExtent(entry.data, entry.left >> shift, (end >> shift) - 1,
                                        &mark.firstByte, &mark.lastByte);
            if (mark.blank == kLineInked) window.data = entry.data;
            continue;
        }
        int16_t start = entry.left;
        int16_t count = static_cast<int16_t>(entry.width - entry.right - entry.left);
        uint8_t edge[2];
        if (FindInkedBytes(entry.data, static_cast<int16_t>(8 >> shift), &start, &count, edge) != 0 ||
            edge[0] == 0) {
            SetBlank(mark);
            continue;
        }
        const int32_t first = start;
        const int32_t last = first + count + (edge[1] != 0 ? 1 : 0);
        if (edge[0] == entry.data[first] && (edge[1] == 0 || edge[1] == entry.data[last])) {
            // Nothing outside the window shares the span's edge bytes: the encoder reads the
            // caller's bytes in place, within this call.
            window.data = entry.data;
        } else {
            uint8_t* buffer = context.scratch[i];
            std::memcpy(buffer + first, entry.data + first, static_cast<size_t>(last - first + 1));
            buffer[first] = edge[0];
            if (edge[1] != 0) buffer[last] = edge[1];
            window.data = buffer;
        }
        mark.firstByte = first;
        mark.lastByte = last;
        mark.blank = kLineInked;
    }
}

}  // namespace bandjet
