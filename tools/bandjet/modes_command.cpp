// Placeholder until the subcommand is written.
#include <cstdio>

#include "bandjet/commands.h"

namespace bandjet::cli {

int RunModes(int, char**) {
    std::fputs("bandjet: 'modes' is not available yet\n", stderr);
    return 2;
}

}  // namespace bandjet::cli
