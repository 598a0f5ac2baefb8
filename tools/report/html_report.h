// 'bandjet inspect --html': one self-contained HTML page that joins a stream's commands to the
// pages they print. The page carries the facts of --json, every page rendered as a PNG data URL
// with one grey image per plane for the plane toggles, and its own script and style; it loads
// nothing else.
#pragma once

#include <cstdio>
#include <string>

#include "decode/stream_decoder.h"
#include "render/page_render.h"
#include "render/page_rows.h"
#include "report/stream_facts.h"

namespace bandjet::report {

// `facts` is the checked stream as --json reports it, `stream` its bytes and `options` those it was
// decoded with. Each picture is decoded from its page's own bytes and drawn a band at a time as
// its PNG is written into the file (twice: once to find its colours), so a page costs a band
// whatever its size; a page too large to render shows as text. Levels, when the print mode is
// known, say which value is full ink; sheet lays each page on its sheet, or (without a layout)
// cuts it to its ink. Returns the reason it could not write the report, or "".
std::string WriteHtmlReport(std::FILE* out, const StreamSource& source, const decode::DecodeResult& facts,
                            const uint8_t* stream, const decode::DecodeOptions& options,
                            const render::LevelCounts& levels, const render::SheetChoice& sheet);

}  // namespace bandjet::report
