// 'bandjet inspect --html': one self-contained HTML page that joins a stream's commands to the
// pages they print. The page carries the facts of --json, every page rendered as a PNG data URL
// with one grey image per plane for the plane toggles, and its own script and style; it loads
// nothing else.
#pragma once

#include <cstdio>
#include <string>

#include "decode/stream_decoder.h"
#include "render/page_render.h"
#include "report/stream_facts.h"

namespace bandjet::report {

// `facts` is the checked stream as --json reports it; `pages` the same stream decoded with its
// pages rebuilt (pages that were not rebuilt, or are too large to render, show as text). Levels,
// when the print mode is known, say which value is full ink. False with a reason on failure.
bool WriteHtmlReport(std::FILE* out, const StreamSource& source, const decode::DecodeResult& facts,
                     const decode::DecodeResult& pages, const render::LevelCounts& levels, std::string* error);

}  // namespace bandjet::report
