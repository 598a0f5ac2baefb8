// What every subcommand's option parsing shares: CLI11 does the parsing, and its failures are
// turned into the command's own one-line messages with a hint, exit status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::cli {

// One subcommand's command line: its name for messages ("print"), its help text and the app
// the subcommand has declared its options on.
struct CommandLine {
    std::string name;
    const char* help = "";
    CLI::App app;
    bool helpWanted = false;
    std::vector<std::string> unexpected;  // words outside any option, when positionals are not taken
};

// Sets up the app: no CLI11 help, our -h/--help, unknown words kept for our own message.
void PrepareCommandLine(CommandLine& line, const std::string& name, const char* help);

// Parses the arguments after the subcommand name. Returns -1 to go on, 0 after printing the
// help, or 2 after a usage message on stderr.
int ParseCommandLine(CommandLine& line, int argc, char** argv);

// A whole decimal number from low to high, or false.
bool ParseNumber(const std::string& text, long low, long high, long* value);

// The smallest --max-memory: what any job takes whatever its pages (input windows, one band).
inline constexpr uint64_t kMinMemoryBudget = uint64_t{16} << 20;

// --max-memory's value: a number of bytes with an optional K, M, G or T (KiB, MiB, GiB, TiB;
// "512M", "1.5G", "600MiB"), at least kMinMemoryBudget. Returns an error or "".
std::string ParseMemoryBudget(const std::string& text, uint64_t* bytes);

// "1 band", "2 bands".
template <typename Number>
std::string CountText(Number count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "bandjet NAME: MESSAGE" and the hint on stderr; returns 2.
int UsageError(const std::string& name, const std::string& message, const std::string& hint = "");

// The closest of the candidates to a misspelt word (within a small edit distance, or the only
// one it begins), or "".
std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean 'X'?)" for the closest candidate, or "".
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace bandjet::cli
