// 'bandjet inspect --html': the report of a stream, written to a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bandjet/inspect_report.h"
#include "decode/stream_decoder.h"
#include "render/page_render.h"
#include "render/page_rows.h"

namespace bandjet::cli {

// Writes the report of `bytes`, whose facts are `facts`, through a temporary file that replaces
// `path` only when the whole report was written. Returns false after a message on stderr.
bool WriteHtmlFile(const std::string& path, const InspectSource& source, const decode::DecodeResult& facts,
                   const std::vector<uint8_t>& bytes, const decode::DecodeOptions& options,
                   const render::LevelCounts& levels, const render::SheetChoice& sheet);

}  // namespace bandjet::cli
