// What 'bandjet inspect' prints: the summary per page, the command dump, and both as JSON.
#pragma once

#include <cstdio>
#include <string>

#include "decode/stream_decoder.h"

namespace bandjet::cli {

struct InspectSource {
    std::string name;  // file name, or "standard input"
    size_t size = 0;
};

void PrintSummary(std::FILE* out, const InspectSource& source, const decode::DecodeResult& result);
void PrintDump(std::FILE* out, const decode::DecodeResult& result);
void PrintJson(std::FILE* out, const InspectSource& source, const decode::DecodeResult& result,
               bool withCommands);

}  // namespace bandjet::cli
