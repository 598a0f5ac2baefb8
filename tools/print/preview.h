// --preview: decodes the stream a job wrote and renders what the printer will print to a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/print_mode.h"

namespace bandjet::print {

// Returns an error naming the file or the stream's fault, or "".
std::string WritePreview(const std::vector<uint8_t>& stream, const PrintMode& mode, bool pageMode,
                         const std::string& pngPath);

}  // namespace bandjet::print
