// 'bandjet inspect --png': the decoded pages as pictures.
#pragma once

#include <string>

#include "decode/stream_decoder.h"
#include "render/page_render.h"
#include "render/page_rows.h"

namespace bandjet::cli {

// Whether every page's picture is small enough to render; says which is not on stderr.
bool PagesFitImages(const decode::DecodeResult& result, const render::SheetChoice& sheet);

// Writes one PNG per page (or per plane of each page with `planes`), named after `path`: as it
// is for a single image, else with "-N" (page) and "-P-L" (plane number and name) before its
// extension, or with %d replaced by the page number. `counted` is the stream checked without
// rebuilding its pages; each picture is then decoded from its page's own bytes and written a
// band at a time, so memory holds one band whatever the size and number of the pages. Levels,
// when the print mode is known, say which value is full ink; sheet lays each page on its sheet,
// or without a layout cuts it to its ink. Returns false after a message on stderr.
bool WritePagePngs(const uint8_t* data, size_t size, const decode::DecodeResult& counted,
                   const decode::DecodeOptions& options, const std::string& path, bool planes,
                   const render::LevelCounts& levels, const render::SheetChoice& sheet);

}  // namespace bandjet::cli
