// The line and band position every intake stores in a plane's current mark.
#pragma once

#include "context/output_context.h"

namespace bandjet {

// A line's place on the page, worked out once for all its planes.
struct LinePosition {
    int16_t lineInBand;
    int32_t lineNumber;
    int32_t bandNumber;
};

inline LinePosition PositionOf(int32_t lineNumber, int16_t linesPerBand) {
    return {static_cast<int16_t>(lineNumber % linesPerBand), lineNumber, lineNumber / linesPerBand};
}

inline void SetLinePosition(LineMark& mark, const LinePosition& position) {
    mark.lineInBand = position.lineInBand;
    mark.lineNumber = position.lineNumber;
    mark.bandNumber = position.bandNumber;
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
