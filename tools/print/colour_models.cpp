// Colour model and quality to settings values, and through them to a mode index.
#include "print/colour_models.h"

#include <iterator>

namespace bandjet::print {

const ColourModel* FindColourModel(const std::string& name) {
    for (const ColourModel& model : kColourModels) {
        if (name == model.name) return &model;
    }
    return nullptr;
}

// The position in kQualities is the quality number itself, so the order of that table must stay.
// Names match exactly, case included.
int FindQuality(const std::string& name) {
    for (int q = 0; q < static_cast<int>(std::size(kQualities)); ++q) {
        if (name == kQualities[q]) return q;
    }
    return -1;
}

void ColourModelSettings(const ColourModel& model, int quality, int16_t settings[kSettingsValues]) {
    // B and C never both carry the quality: "CMYK" at quality 1 gives 0, 1, 0, 1, 0, 5, while
    // "Colour8" at quality 2 gives 51, 0, 1, 1, 0, 0. On C, qualities 0 and 1 both give 0.
    const int16_t partB = model.qualityOnPartC ? 0 : static_cast<int16_t>(quality);
    const int16_t partC = model.qualityOnPartC && quality == 2 ? 1 : 0;
    const int16_t values[kSettingsValues] = {model.partA, partB, partC, model.partD, model.partE, model.partF};
    for (int d = 0; d < kSettingsValues; ++d) settings[d] = values[d];
}

std::string ColourModelIndex(const ColourModel& model, int quality, int32_t* index) {
    int16_t settings[kSettingsValues];
    ColourModelSettings(model, quality, settings);
    return IndexOfSettings(settings, index);
}

}  // namespace bandjet::print
