#include "render/sheet.h"

#include <algorithm>
#include <cstring>

namespace bandjet::render {
namespace {

// The outline's colour: a light blue no ink of the page is drawn in, a mid grey on a plane's picture.
constexpr uint8_t kOutlineRgb[3] = {0x4A, 0x90, 0xE2};
constexpr uint8_t kOutlineGrey = 0x9C;

void Mark(uint8_t* pixel, int channels) {
    for (int c = 0; c < channels; ++c) {
        if (pixel[c] != 0xFF) return;
    }
    if (channels == 3) {
        std::memcpy(pixel, kOutlineRgb, 3);
    } else {
        pixel[0] = kOutlineGrey;
    }
}

}  // namespace

void DrawSheetRow(const SheetLayout& sheet, int32_t y, const uint8_t* pageRow, int32_t pageWidth, int channels,
                  uint8_t* out) {
    const size_t rowBytes = static_cast<size_t>(sheet.width) * static_cast<size_t>(channels);
    std::memset(out, 0xFF, rowBytes);
    if (pageRow != nullptr) {
        const size_t pageBytes = static_cast<size_t>(std::clamp(pageWidth, 0, sheet.width)) * static_cast<size_t>(channels);
        std::memcpy(out, pageRow, pageBytes);
    }
    if (sheet.right <= sheet.left || sheet.bottom <= sheet.top || y < sheet.top || y >= sheet.bottom) return;
    const int32_t line = std::max(sheet.line, 1);
    const int32_t left = std::clamp(sheet.left, 0, sheet.width);
    const int32_t right = std::clamp(sheet.right, 0, sheet.width);
    const bool edge = y < sheet.top + line || y >= sheet.bottom - line;
    for (int32_t x = left; x < right; ++x) {
        if (edge || x < sheet.left + line || x >= sheet.right - line) {
            Mark(out + static_cast<size_t>(x) * static_cast<size_t>(channels), channels);
        }
        // Between the two sides only the sides are drawn.
        if (!edge && x == sheet.left + line - 1 && right - line > x + 1) x = right - line - 1;
    }
}

}  // namespace bandjet::render
