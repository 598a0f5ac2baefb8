// bandjet modes: the supported print modes, so a user can pick one for 'bandjet print'.
#include <cstdio>
#include <string>

#include "bandjet/command_line.h"
#include "bandjet/commands.h"
#include "print/colour_modes.h"
#include "print/print_mode.h"

namespace bandjet::cli {
namespace {

// The columns described here are those of the heading and the row format in RunModes; a change to
// one needs the others changed too.
constexpr const char* kHelp =
    "usage: bandjet modes [--colour-mode N|NAME] [--bits N]\n"
    "\n"
    "Lists the supported print modes, one a line, in these columns:\n"
    "  index   the mode index, for 'bandjet print --mode' and 'bandjet inspect --mode'\n"
    "  A to F  the six settings values keyPartA to keyPartF, for 'bandjet print --settings'\n"
    "  colour  the colour mode, by number and name (below)\n"
    "  planes  every plane the driver hands over as LETTER:BITSb/LEVELS, its bits per pixel\n"
    "          and number of levels; in colour mode 5 each of the four level planes is split\n"
    "          into two printer planes, shown as C/C' and so on\n"
    "  same    '= N' when the mode prints exactly the stream of the lower mode N: such modes\n"
    "          differ in their settings alone, so there is no need to choose among them\n"
    "\n"
    "Colour modes:\n"
    "  1 colour      colour, C M Y k: the black of colours and greys on k\n"
    "  2 black       black K only: everything printed as K by its darkness\n"
    "  3 colour-K    colour, C M Y K: the black on K\n"
    "  4 colour-Kk   colour, C M Y K k: greys and text on K, the black inside colours on k\n"
    "  5 levels      colour levels, C M Y k split in two planes each\n"
    "\n"
    "Options:\n"
    "  --colour-mode N|NAME  list only the modes of this colour mode (also --color-mode)\n"
    "  --bits N              list only the modes whose planes have N bits per pixel (1, 2, 4)\n"
    "  -h, --help            show this help\n";

int Usage(const std::string& message) { return UsageError("modes", message); }

}  // namespace

// Both filters are checked before the heading is printed, so a bad option leaves standard output
// without half a table. Then every supported mode is described in turn and printed if it passes
// the filters given.
int RunModes(int argc, char** argv) {
    CommandLine line;
    PrepareCommandLine(line, "modes", kHelp);
    std::string colourMode, bits;
    line.app.add_option("--colour-mode,--color-mode", colourMode);
    line.app.add_option("--bits", bits);
    // A negative status means carry on; anything from 0 up ends the command with that status.
    if (const int status = ParseCommandLine(line, argc, argv); status >= 0) return status;
    if (!line.unexpected.empty()) return Usage("unexpected argument '" + line.unexpected[0] + "'");

    int onlyColourMode = 0;
    // 0 serves both as "no filter" and as the parser's answer to an unknown name. Testing the
    // count first keeps the two apart: without the option the parser is not called and 0 stays,
    // while an empty value still reaches it.
    if (line.app.count("--colour-mode") && (onlyColourMode = print::ParseColourMode(colourMode)) == 0) {
        return Usage("colour mode '" + colourMode +
                     "' is not 1 to 5 or a name: colour, black, colour-K, colour-Kk, levels");
    }
    int onlyBits = 0;
    if (line.app.count("--bits")) {
        // The value is compared as text, so "04" is refused. Whatever passes is one digit, which
        // makes the subtraction below enough: '4' - '0' is 4.
        if (bits != "1" && bits != "2" && bits != "4") return Usage("--bits " + bits + ": expected 1, 2 or 4");
        onlyBits = bits[0] - '0';
    }

    // The widths must match those of the row below. The 11 of "colour" covers the one-digit mode
    // number, a space and the nine places of the keyword.
    std::printf("%5s  %3s %1s %1s %1s %1s %2s  %-11s  %-39s  %s\n", "index", "A", "B", "C", "D", "E", "F",
                "colour", "planes", "same");
    for (int32_t index : print::SupportedModeIndexes()) {
        print::PrintMode mode;
        print::DescribeMode(index, &mode);
        if (onlyColourMode != 0 && mode.colorMode != onlyColourMode) continue;
        // The first plane's bits stand for the whole mode.
        if (onlyBits != 0 && mode.planes[0].bitsPerPixel != onlyBits) continue;
        const int16_t* s = mode.settings;
        // Colour modes count from 1 and the table from 0, so mode 3 reads entry 2.
        const char* keyword = print::kColourModeNames[mode.colorMode - 1].keyword;
        const int32_t same = print::SameStreamAs(index);
        // A mode that is given back its own index repeats no lower one, and its last column stays
        // empty.
        const std::string sameText = same != index ? "= " + std::to_string(same) : "";
        const std::string row = [&] {
            char text[160];
            // The columns before the last one take 77 characters when every value fits its width,
            // which leaves room in the 160; snprintf would cut a longer row instead of writing
            // past the buffer.
            std::snprintf(text, sizeof text, "%5d  %3d %1d %1d %1d %1d %2d  %d %-9s  %-39s  %s", index, s[0], s[1],
                          s[2], s[3], s[4], s[5], mode.colorMode, keyword, print::DescribePlanes(mode).c_str(),
                          sameText.c_str());
            return std::string(text);
        }();
        // Cuts the padding that is left at the end when the last column is empty. The row always
        // holds the digits of its index, so the search finds a character.
        std::printf("%s\n", row.substr(0, row.find_last_not_of(' ') + 1).c_str());
    }
    return 0;
}

}  // namespace bandjet::cli
