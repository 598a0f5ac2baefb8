// bandjet modes: the supported print modes, so a user can pick one for 'bandjet print'.
#include <cstdio>
#include <cstring>
#include <string>

#include "bandjet/commands.h"
#include "print/print_mode.h"

namespace bandjet::cli {
namespace {

constexpr const char* kHelp =
    "usage: bandjet modes [--colour-mode N]\n"
    "\n"
    "Lists the supported print modes, one a line: the mode index (for 'bandjet print --mode'),\n"
    "the six settings values keyPartA to keyPartF (for 'bandjet print --settings'), the colour\n"
    "mode, and every plane the driver hands over as LETTER:BITSb/LEVELS (bits per pixel and the\n"
    "number of levels). In colour mode 5 each of the four level planes is split into two printer\n"
    "planes, shown as C/C' and so on.\n"
    "\n"
    "Options:\n"
    "  --colour-mode N  list only the modes of colour mode N (1 to 5)\n"
    "  -h, --help       show this help\n";

int Usage(const std::string& message) {
    std::fprintf(stderr, "bandjet modes: %s\nTry 'bandjet modes --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int RunModes(int argc, char** argv) {
    int onlyColourMode = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--colour-mode" || arg == "--color-mode") {
            if (i + 1 >= argc) return Usage("option '" + arg + "' needs a value");
            const std::string value = argv[++i];
            if (value.size() != 1 || value[0] < '1' || value[0] > '5') {
                return Usage("colour mode '" + value + "' is not 1 to 5");
            }
            onlyColourMode = value[0] - '0';
            continue;
        }
        return Usage(arg[0] == '-' ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'");
    }
    std::printf("%5s  %3s %1s %1s %1s %1s %2s  %s  %s\n", "index", "A", "B", "C", "D", "E", "F", "cm",
                "planes");
    for (int32_t index : print::SupportedModeIndexes()) {
        print::PrintMode mode;
        print::DescribeMode(index, &mode);
        if (onlyColourMode != 0 && mode.colorMode != onlyColourMode) continue;
        const int16_t* s = mode.settings;
        std::printf("%5d  %3d %1d %1d %1d %1d %2d  %2d  %s\n", index, s[0], s[1], s[2], s[3], s[4], s[5],
                    mode.colorMode, print::DescribePlanes(mode).c_str());
    }
    return 0;
}

}  // namespace bandjet::cli
