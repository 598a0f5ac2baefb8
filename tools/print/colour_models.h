// The colour models a front end offers beside the print quality (the PPD's *ColorModel, the
// printer application's drivers): each fixes four of the six settings values, and the quality
// picks the other two.
#pragma once

#include <cstdint>
#include <string>

#include "print/print_mode.h"

namespace bandjet::print {

struct ColourModel {
    const char* name;
    int16_t partA, partD, partE, partF;
    bool qualityOnPartC;  // its qualities differ in setting C (B must stay 0); otherwise in B
    bool black;           // the raster it asks for is black alone, else CMYK
    int bitsPerColor;     // of that raster
};

inline constexpr ColourModel kColourModels[] = {
    {"CMYK1", 0, 1, 0, 15, false, false, 8},
    {"CMYK2", 0, 1, 0, 10, false, false, 8},
    {"CMYK", 0, 1, 0, 5, false, false, 8},
    {"Gray1", 0, 2, 2, 15, false, true, 8},
    {"Gray2", 0, 2, 2, 10, false, true, 8},
    {"Gray", 0, 2, 2, 5, false, true, 8},
    {"Colour8", 51, 1, 0, 0, true, false, 8},
};

// Print quality choices in order: Draft, Normal, High are qualities 0, 1 and 2.
inline constexpr const char* kQualities[] = {"Draft", "Normal", "High"};
inline constexpr int kNormalQuality = 1;

// The model of that name, or nullptr.
const ColourModel* FindColourModel(const std::string& name);

// The quality of that name, or -1.
int FindQuality(const std::string& name);

// The settings values of a model at a quality (0 to 2).
void ColourModelSettings(const ColourModel& model, int quality, int16_t settings[kSettingsValues]);

// Fills *index with the table index of a model at a quality; returns the reason there is none, or "".
std::string ColourModelIndex(const ColourModel& model, int quality, int32_t* index);

}  // namespace bandjet::print
