/*
 * Looks colour modes up in kColourModeNames, by number for messages and by number or keyword for
 * parsing. A miss is an ordinary value: "unknown" for a description, 0 for a parsed mode.
 */
#include "print/colour_modes.h"

#include <cctype>

namespace bandjet::print {

const char* ColourModeDescription(int colorMode) {
    for (const ColourModeName& name : kColourModeNames) {
        if (name.colorMode == colorMode) return name.description;
    }
    return "unknown";
}

std::string ColourModeText(int colorMode) {
    return "colour mode " + std::to_string(colorMode) + " '" + ColourModeDescription(colorMode) + "'";
}

int ParseColourMode(const std::string& text) {
    // Only a single digit counts as a number; "12" goes on to the keywords, matches none and gives
    // 0.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '5') return text[0] - '0';
    for (const ColourModeName& name : kColourModeNames) {
        const std::string keyword = name.keyword;
        if (keyword.size() != text.size()) continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(text[i])) ==
                   std::tolower(static_cast<unsigned char>(keyword[i]));
        }
        if (same) return name.colorMode;
    }
    return 0;
}

}  // namespace bandjet::print
