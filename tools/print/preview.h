// --preview: decodes the stream a job wrote and renders what the printer will print to a PNG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "print/print_mode.h"

namespace bandjet::print {

struct PageSize {
    int32_t width;
    int32_t height;
};

// Decodes the stream and writes one PNG with every page on it, top to bottom, each at its full
// size (the stream does not carry the blank bands at a page's end) and separated by a grey gap.
// A page-mode stream is one continuous strip. The PNG goes to an open file, which stays open;
// name is how messages call it. Returns an error naming the file or the stream's fault, or "".
std::string WritePreview(const std::vector<uint8_t>& stream, const PrintMode& mode, bool pageMode,
                         const std::vector<PageSize>& pages, std::FILE* png, const std::string& name);

}  // namespace bandjet::print
