// The five colour modes by name, so help and messages need not say "mode 2" for two things.
#pragma once

#include <string>

namespace bandjet::print {

// The five colour modes by the numbers the mode table and the stream's plane sets give them; the
// records keep the number (0 where none is known), which these name where code tells modes apart.
enum ColourMode : int {
    kColourModeColour = 1,    // C M Y k
    kColourModeBlack = 2,     // K alone
    kColourModeColourK = 3,   // C M Y K
    kColourModeColourKk = 4,  // C M Y K k
    kColourModeLevels = 5,    // C M Y k, each split in two planes of levels
};

struct ColourModeName {
    int colorMode;
    const char* keyword;      // what 'bandjet modes --colour-mode' takes besides the number
    const char* description;  // how help and messages call it
};

inline constexpr ColourModeName kColourModeNames[] = {
    {kColourModeColour, "colour", "colour, C M Y k"},
    {kColourModeBlack, "black", "black K only"},
    {kColourModeColourK, "colour-K", "colour, C M Y K"},
    {kColourModeColourKk, "colour-Kk", "colour, C M Y K k"},
    {kColourModeLevels, "levels", "colour levels, C M Y k split in two planes each"},
};

// "colour, C M Y k" for colour mode 1; "unknown" outside 1 to 5.
const char* ColourModeDescription(int colorMode);

// "colour mode 1 'colour, C M Y k'".
std::string ColourModeText(int colorMode);

// A colour mode from its number or keyword (in any case); 0 when it is neither.
int ParseColourMode(const std::string& text);

}  // namespace bandjet::print
