// A 5 x 7 pixel upper-case font for the test chart's text.
#pragma once

#include <cstdint>

namespace bandjet::print {

// Seven rows of a glyph, bit 4 the leftmost pixel; a blank glyph for characters it lacks.
const uint8_t* GlyphRows(char c);

}  // namespace bandjet::print
