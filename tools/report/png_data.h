// Pictures as PNG bytes in memory, and those bytes as a data URL an HTML page can show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/page_render.h"

namespace bandjet::report {

// False with a reason when libpng refuses the image.
bool EncodePng(const render::Image& image, std::vector<uint8_t>* png, std::string* error);

// "data:image/png;base64,..."
std::string PngDataUrl(const std::vector<uint8_t>& png);

}  // namespace bandjet::report
