// A page drawn on its sheet of paper: the page's pixels at the sheet's top left corner, as the
// printer lays them down, paper white around them and the printable area outlined.
#pragma once

#include <cstdint>

namespace bandjet::render {

struct SheetLayout {
    int32_t width = 0;   // the sheet in pixels
    int32_t height = 0;
    // The printable area, columns [left, right) and rows [top, bottom); an empty one is not drawn.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t line = 1;    // the outline's thickness in pixels
};

// Row y of the sheet into out (width x channels bytes): pageRow, pageWidth pixels of the same
// channels, or null below the page; the outline shows where the paper is white, so it never
// hides ink.
void DrawSheetRow(const SheetLayout& sheet, int32_t y, const uint8_t* pageRow, int32_t pageWidth, int channels,
                  uint8_t* out);

}  // namespace bandjet::render
