// What 'bandjet inspect' prints: the summary per page, the command dump, and both as JSON.
#pragma once

#include <cstdio>
#include <string>

#include "decode/stream_decoder.h"
#include "report/stream_facts.h"

namespace bandjet::cli {

using InspectSource = report::StreamSource;

void PrintSummary(std::FILE* out, const InspectSource& source, const decode::DecodeResult& result);
void PrintDump(std::FILE* out, const decode::DecodeResult& result);
void PrintJson(std::FILE* out, const InspectSource& source, const decode::DecodeResult& result,
               bool withCommands);

}  // namespace bandjet::cli
