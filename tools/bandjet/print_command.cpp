// Placeholder until the subcommand is written.
#include <cstdio>

#include "bandjet/commands.h"

namespace bandjet::cli {

int RunPrint(int, char**) {
    std::fputs("bandjet: 'print' is not available yet\n", stderr);
    return 2;
}

}  // namespace bandjet::cli
