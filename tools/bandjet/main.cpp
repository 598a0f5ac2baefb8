// bandjet SUBCOMMAND [OPTIONS] ARGS
#include <cstdio>
#include <cstring>
#include <new>

#include "bandjet/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: bandjet SUBCOMMAND [OPTIONS] ARGS\n"
    "\n"
    "Subcommands:\n"
    "  print     turn images (or the built-in test chart) into a printer stream\n"
    "  inspect   validate a printer stream, explain it and render it back to a picture\n"
    "  modes     list the supported print modes\n"
    "\n"
    "Run 'bandjet SUBCOMMAND --help' for the options of a subcommand.\n";

int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("bandjet: missing subcommand\nTry 'bandjet --help'.\n", stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
        std::strcmp(command, "help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(command, "print") == 0) return bandjet::cli::RunPrint(argc - 1, argv + 1);
    if (std::strcmp(command, "inspect") == 0) return bandjet::cli::RunInspect(argc - 1, argv + 1);
    if (std::strcmp(command, "modes") == 0) return bandjet::cli::RunModes(argc - 1, argv + 1);
    std::fprintf(stderr, "bandjet: unknown subcommand '%s'\nTry 'bandjet --help'.\n", command);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("bandjet: out of memory\n", stderr);
        return 1;
    }
}
