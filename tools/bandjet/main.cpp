// bandjet SUBCOMMAND [OPTIONS] ARGS
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bandjet/command_line.h"
#include "bandjet/commands.h"

namespace {

// The subcommand list here is written by hand, so a new row in kSubcommands needs its line here
// too.
constexpr const char* kUsage =
    "usage: bandjet SUBCOMMAND [OPTIONS] ARGS\n"
    "\n"
    "Subcommands:\n"
    "  print     turn images (or the built-in test chart) into a printer stream\n"
    "  inspect   validate a printer stream, explain it and render it back to a picture\n"
    "  modes     list the supported print modes\n"
    "  version   show the version of bandjet\n"
    "  help      show this help, or 'bandjet help SUBCOMMAND' a subcommand's\n"
    "\n"
    "Options:\n"
    "  -V, --version  show the version of bandjet\n"
    "  -h, --help     show this help\n"
    "\n"
    "Run 'bandjet SUBCOMMAND --help' for the options of a subcommand.\n";

struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);
};

// Dispatch, 'help SUBCOMMAND' and the suggestions for unknown words all read this table, so a new
// row reaches all three. The words help and version are not in it, because Dispatch handles them
// itself.
constexpr Subcommand kSubcommands[] = {
    {"print", bandjet::cli::RunPrint},
    {"inspect", bandjet::cli::RunInspect},
    {"modes", bandjet::cli::RunModes},
};

int Version() {
    std::printf("bandjet %s\n", BANDJET_VERSION_TEXT);
    return 0;
}

int Unknown(const std::string& word) {
    std::vector<std::string> names = {"help", "version", "--help", "--version"};
    for (const Subcommand& subcommand : kSubcommands) names.push_back(subcommand.name);
    // A lone "-" is called a subcommand; a dash with more after it, such as "-x", is called an
    // option.
    const bool option = word.size() > 1 && word[0] == '-';
    std::fprintf(stderr, "bandjet: unknown %s '%s'%s\nTry 'bandjet --help'.\n", option ? "option" : "subcommand",
                 word.c_str(), bandjet::cli::DidYouMean(word, names).c_str());
    return 2;
}

int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("bandjet: missing subcommand\nTry 'bandjet --help'.\n", stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--version" || command == "-V" || command == "version") {
        // A word after version is refused, so 'bandjet version foo' reports 'foo' as unknown.
        if (argc > 2) return Unknown(argv[2]);
        return Version();
    }
    if (command == "--help" || command == "-h" || command == "help") {
        // Only the word help takes a subcommand; 'bandjet -h print' shows the general help.
        if (command == "help" && argc > 2) {
            // 'bandjet help print' is 'bandjet print --help'.
            char helpFlag[] = "--help";
            // Laid out like a real argv: the name first, a null at the end, and a count of 2 that
            // leaves the null out. The flag is a local array because argv holds pointers to
            // writable characters.
            char* helpArgs[] = {argv[2], helpFlag, nullptr};
            for (const Subcommand& subcommand : kSubcommands) {
                if (std::strcmp(argv[2], subcommand.name) == 0) return subcommand.run(2, helpArgs);
            }
            return Unknown(argv[2]);
        }
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (const Subcommand& subcommand : kSubcommands) {
        // The subcommand sees its own name as argv[0]: 'bandjet print a.png' arrives with argc 3
        // and is passed on with 2.
        if (command == subcommand.name) return subcommand.run(argc - 1, argv + 1);
    }
    return Unknown(command);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        // A fixed text is written, so the report builds no string when memory has run out.
        std::fputs("bandjet: out of memory\n", stderr);
        return 1;
    }
}
