// The facts of a decoded stream as JSON. 'bandjet inspect --json' prints them and the HTML report
// carries them, both from this one writer, so the two can never disagree.
#pragma once

#include <cstddef>
#include <string>

#include "decode/stream_decoder.h"

namespace bandjet::report {

struct StreamSource {
    std::string name;  // file name, or "standard input"
    size_t size = 0;
};

enum class FactsLayout {
    Text,     // the --json document: one page, plane or command per line
    Compact,  // no spaces, every command an array of the values its "columns" name, for a page
};

// The whole document: stream, verdict, pages with their planes and, when asked, every command.
std::string FactsJson(const StreamSource& source, const decode::DecodeResult& result, FactsLayout layout,
                      bool withCommands);

// The command's kind as the facts name it: "start-first", "skip", "plane-set", "band", ...
const char* CommandKindName(decode::CommandKind kind);

// The planes a plane-set command names, "C M Y k".
std::string PlaneSetLetters(const decode::Command& command);

}  // namespace bandjet::report
