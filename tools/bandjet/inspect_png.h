// 'bandjet inspect --png': the decoded pages as pictures.
#pragma once

#include <string>

#include "decode/stream_decoder.h"
#include "render/page_render.h"

namespace bandjet::cli {

// Whether every page is small enough to render; says which is not on stderr.
bool PagesFitImages(const decode::DecodeResult& result);

// Writes one PNG per page (or per plane of each page with `planes`), named after `path`: as it
// is for a single image, else with "-N" (page) and "-P-L" (plane number and name) before its
// extension, or with %d replaced by the page number. `counted` is the stream checked without
// rebuilding its pages; each page is then rebuilt from its own bytes, rendered, written and
// freed before the next, so memory holds one page whatever their number. Levels, when the print
// mode is known, say which value is full ink. Returns false after a message on stderr.
bool WritePagePngs(const uint8_t* data, size_t size, const decode::DecodeResult& counted,
                   const decode::DecodeOptions& options, const std::string& path, bool planes,
                   const render::LevelCounts& levels);

}  // namespace bandjet::cli
