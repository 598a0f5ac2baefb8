// The line and band position every intake stores in a plane's current mark.
#pragma once

#include "context/output_context.h"

namespace bandjet {

inline void SetLinePosition(LineMark& mark, int32_t lineNumber, int16_t linesPerBand) {
    mark.lineInBand = static_cast<int16_t>(lineNumber % linesPerBand);
    mark.lineNumber = lineNumber;
    mark.bandNumber = lineNumber / linesPerBand;
}

inline void SetBlank(LineMark& mark) {
    mark.blank = kLineBlank;
    mark.firstByte = 0;
    mark.lastByte = 0;
}

// A plane entry whose window holds no pixels, or has no data, is a line without ink.
inline bool EntryBlank(const RasterPlane& entry) {
    return entry.data == nullptr || static_cast<int32_t>(entry.left) + entry.right >= entry.width;
}

}  // namespace bandjet
