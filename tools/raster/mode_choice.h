// The print mode of a CUPS job from the PPD choices marked for it (colour model, print quality,
// mode index) and, without a PPD, from the first page's colour space and bits.
#pragma once

#include <cstdint>
#include <string>

#include "raster/raster_page.h"

namespace bandjet::cups {

// A *ColorModel choice: the settings digits it gives, and the raster it asks Ghostscript for.
struct ColourModel {
    const char* name;
    int16_t partA, partD, partE, partF;
    bool qualityOnPartC;  // its qualities differ in setting C (B must stay 0); otherwise in B
    uint32_t colorSpace;
    uint32_t bitsPerColor;
};

inline constexpr ColourModel kColourModels[] = {
    {"CMYK1", 0, 1, 0, 15, false, kSpaceCmyk, 8},
    {"CMYK2", 0, 1, 0, 10, false, kSpaceCmyk, 8},
    {"CMYK", 0, 1, 0, 5, false, kSpaceCmyk, 8},
    {"Gray1", 0, 2, 2, 15, false, kSpaceK, 8},
    {"Gray2", 0, 2, 2, 10, false, kSpaceK, 8},
    {"Gray", 0, 2, 2, 5, false, kSpaceK, 8},
    {"Colour8", 51, 1, 0, 0, true, kSpaceCmyk, 8},
};

// cupsPrintQuality choices in order: Draft, Normal, High give 0, 1, 2.
inline constexpr const char* kQualities[] = {"Draft", "Normal", "High"};

// The marked choices; an empty one was not marked (or the job has no PPD).
struct ModeChoices {
    std::string colorModel;
    std::string quality;
    std::string modeIndex;  // "Auto" or an index of the table
};

// Fills *index and *mode from the choices (and the first page when no colour model is marked);
// returns the reason no supported mode follows, naming the nearest supported ones, or "".
std::string ChooseMode(const ModeChoices& choices, const PageDescription& firstPage, int32_t* index,
                       print::PrintMode* mode);

}  // namespace bandjet::cups
