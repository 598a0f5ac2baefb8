// The five colour modes by name, so help and messages need not say "mode 2" for two things.
#pragma once

#include <string>

namespace bandjet::print {

struct ColourModeName {
    int colorMode;
    const char* keyword;      // what 'bandjet modes --colour-mode' takes besides the number
    const char* description;  // how help and messages call it
};

inline constexpr ColourModeName kColourModeNames[] = {
    {1, "colour", "colour, C M Y k"},
    {2, "black", "black K only"},
    {3, "colour-K", "colour, C M Y K"},
    {4, "colour-Kk", "colour, C M Y K k"},
    {5, "levels", "colour levels, C M Y k split in two planes each"},
};

// "colour, C M Y k" for colour mode 1; "unknown" outside 1 to 5.
const char* ColourModeDescription(int colorMode);

// "colour mode 1 'colour, C M Y k'".
std::string ColourModeText(int colorMode);

// A colour mode from its number or keyword (in any case); 0 when it is neither.
int ParseColourMode(const std::string& text);

}  // namespace bandjet::print
