// Pictures as PNG bytes, and those bytes as a data URL an HTML page can show, written as the rows
// are drawn so that a picture never has to be in memory whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/page_render.h"
#include "render/page_rows.h"

namespace bandjet::report {

// A picture whose rows are drawn on demand, as often as asked: each is drawn twice, once to find
// its colours and once to write them. draw hands every row, top to bottom, to the sink and
// returns false when it could not.
struct PictureRows {
    int width = 0;
    int height = 0;
    int channels = 3;  // 1 grey, 3 RGB
    const void* context = nullptr;
    bool (*draw)(const void* context, render::RowSink sink) = nullptr;
};

// Writes the picture as "data:image/png;base64,..." to out; returns the reason it could not, or "".
std::string WritePngDataUrl(std::FILE* out, const PictureRows& picture);

// The same picture as PNG bytes in memory; returns the reason libpng refused the image, or "".
std::string EncodePng(const render::Image& image, std::vector<uint8_t>* png);

// "data:image/png;base64,..."
std::string PngDataUrl(const std::vector<uint8_t>& png);

}  // namespace bandjet::report
