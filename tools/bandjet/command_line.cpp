// Option parsing through CLI11, with the command's own messages for what goes wrong.
#include "bandjet/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bandjet::cli {
namespace {

// Edit distance counting a swap of neighbours as one edit, so "--mdoe" is one from "--mode".
size_t EditDistance(const std::string& a, const std::string& b) {
    // Cell d[i][j] is the distance between the first i characters of a and the first j of b, hence
    // the extra row and column for the empty prefix.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Comparing "mdo" with "mod", the swap costs d[1][1] + 1 = 1, where two replacements
            // would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// Every name the app's options answer to, long ones first.
std::vector<std::string> OptionNames(const CLI::App& app) {
    // CLI11 hands out names without their dashes, so these are put back to match words as typed.
    // The order matters to ClosestWord, which keeps the first of equally close candidates.
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// CLI11 reports a missing value as "--mode: 1 required TEXT missing"; the option's name is
// what comes before the colon.
std::string Translate(const CLI::ParseError& error) {
    const std::string text = error.what();
    const size_t colon = text.find(':');
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && colon != std::string::npos &&
        text.find("required", colon) != std::string::npos) {
        return "option '" + text.substr(0, colon) + "' needs a value";
    }
    // The search for " = " starts at the dashes, so the length given to substr cannot wrap below
    // zero.
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        const size_t dashes = text.find("--");
        const size_t equals = text.find(" = ", dashes == std::string::npos ? 0 : dashes);
        if (dashes != std::string::npos && equals != std::string::npos) {
            return "option '" + text.substr(dashes, equals - dashes) + "' takes no value";
        }
    }
    return text;
}

}  // namespace

// Has to run before the subcommand adds its options: CLI11 gives an option its defaults when it is
// added, so one added earlier would miss the last-value rule.
void PrepareCommandLine(CommandLine& line, const std::string& name, const char* help) {
    line.name = name;
    line.help = help;
    line.app.name("bandjet " + name);
    // The built-in help flag goes first, because CLI11 throws when -h,--help is added while
    // another option holds those names.
    line.app.set_help_flag();
    line.app.allow_extras();
    // An option given twice keeps its last value, as most tools do.
    line.app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    line.app.add_flag("-h,--help", line.helpWanted);
}

int ParseCommandLine(CommandLine& line, int argc, char** argv) {
    // Help wins wherever it stands before "--", whatever else is wrong.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(line.help, stdout);
            return 0;
        }
    }
    try {
        line.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return UsageError(line.name, Translate(error));
    }
    bool pastDashes = false;
    for (const std::string& word : line.app.remaining()) {
        // Only the first "--" is dropped. Words after it are kept even when they begin with a
        // dash.
        if (word == "--" && !pastDashes) {
            pastDashes = true;
            continue;
        }
        // A lone "-" passes as an ordinary word. "--mdoe=3" is cut at the equals sign, so the
        // message and the search for a near name both see "--mdoe".
        if (!pastDashes && word.size() > 1 && word[0] == '-') {
            const std::string option = word.substr(0, word.find('='));
            return UsageError(line.name, "unknown option '" + option + "'" + DidYouMean(option, OptionNames(line.app)));
        }
        line.unexpected.push_back(word);
    }
    return -1;
}

bool ParseNumber(const std::string& text, long low, long high, long* value) {
    // On empty text strtol gives 0 with nothing left over, which would pass for a number.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would refuse
    // a good number. *value is written only on success.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || number < low || number > high) return false;
    *value = number;
    return true;
}

std::string ParseMemoryBudget(const std::string& text, uint64_t* bytes) {
    const std::string refusal = "--max-memory " + text + ": expected a size of at least 16M, such as 512M or 2G";
    // Needing a digit first keeps out the signs, leading spaces, "inf" and "nan" that strtod would
    // accept.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return refusal;
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    std::string unit(end);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "MIB" becomes "M", while "MB" matches no entry of the table and is refused.
    if (unit.size() == 3 && unit.compare(1, 2, "IB") == 0) unit.resize(1);
    static constexpr struct {
        const char* name;
        int shift;
    } kUnits[] = {{"", 0}, {"B", 0}, {"K", 10}, {"M", 20}, {"G", 30}, {"T", 40}};
    for (const auto& u : kUnits) {
        if (unit != u.name) continue;
        // "1.5G" gives 1.5 * 2^30 = 1610612736 bytes. A bare "512" means 512 bytes and falls below
        // the minimum.
        const double value = number * static_cast<double>(uint64_t{1} << u.shift);
        // The upper limit keeps the value within uint64_t, as converting a larger double would be
        // undefined.
        if (errno != 0 || !(value >= static_cast<double>(kMinMemoryBudget)) || value > 1e18) return refusal;
        *bytes = static_cast<uint64_t>(value);
        return {};
    }
    return refusal;
}

int UsageError(const std::string& name, const std::string& message, const std::string& hint) {
    // The temporary hint string lives until the whole call ends, so its c_str() stays valid for
    // fprintf.
    std::fprintf(stderr, "bandjet %s: %s\n%s\n", name.c_str(), message.c_str(),
                 hint.empty() ? ("Try 'bandjet " + name + " --help'.").c_str() : hint.c_str());
    return 2;
}

std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates) {
    // A letter or two is too little to guess from.
    const size_t start = word.find_first_not_of('-');
    // Leading dashes do not count here, so "--mo" has two letters and gets no guess.
    if (start == std::string::npos || word.size() - start < 3) return {};
    std::string best;
    // Here the dashes do count: "--mdoe" has six characters and may be two edits away, "--pgn" has
    // five and may be one.
    size_t bestDistance = word.size() >= 6 ? 2 : 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = EditDistance(word, candidate);
        // The first candidate may lie right at the limit; a later one replaces it only by being
        // strictly closer.
        if (distance <= bestDistance && (best.empty() || distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (!best.empty()) return best;
    // A shortened name is taken as meant when it begins one candidate alone.
    for (const std::string& candidate : candidates) {
        if (candidate.rfind(word, 0) != 0) continue;
        // A second candidate with the same beginning makes the word ambiguous, and no guess is
        // given.
        if (!best.empty()) return {};
        best = candidate;
    }
    return best;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string closest = ClosestWord(word, candidates);
    return closest.empty() ? std::string() : " (did you mean '" + closest + "'?)";
}

}  // namespace bandjet::cli
