// Choices to a mode index through the settings values each choice stands for.
#include "raster/mode_choice.h"

#include <iterator>

#include "print/print_mode.h"

namespace bandjet::cups {
namespace {

const ColourModel* ModelOfPage(const PageDescription& page) {
    const bool black = ChannelsOf(page.colorSpace) == 1;
    const int base = black ? 3 : 0;
    const int depth = page.bitsPerColor == 1 ? 0 : page.bitsPerColor == 2 ? 1 : 2;
    return &kColourModels[base + depth];
}

}  // namespace

std::string ChooseMode(const ModeChoices& choices, const PageDescription& firstPage, int32_t* index,
                       print::PrintMode* mode) {
    if (!choices.modeIndex.empty() && choices.modeIndex != "Auto") {
        int32_t direct = 0;
        if (std::string error = print::ParseModeIndex(choices.modeIndex, &direct); !error.empty()) return error;
        if (!print::DescribeMode(direct, mode)) return print::UnsupportedModeMessage(direct);
        *index = direct;
        return {};
    }
    const ColourModel* model = nullptr;
    for (const ColourModel& entry : kColourModels) {
        if (choices.colorModel == entry.name) model = &entry;
    }
    if (model == nullptr && !choices.colorModel.empty()) return "colour model " + choices.colorModel + " is unknown";
    if (model == nullptr) model = ModelOfPage(firstPage);
    int quality = 1;
    if (!choices.quality.empty()) {
        quality = -1;
        for (int q = 0; q < static_cast<int>(std::size(kQualities)); ++q) {
            if (choices.quality == kQualities[q]) quality = q;
        }
        if (quality < 0) return "print quality " + choices.quality + " is unknown";
    }
    const int partB = model->qualityOnPartC ? 0 : quality;
    const int partC = model->qualityOnPartC ? (quality == 2 ? 1 : 0) : 0;
    const std::string settings = std::to_string(model->partA) + "," + std::to_string(partB) + "," +
                                 std::to_string(partC) + "," + std::to_string(model->partD) + "," +
                                 std::to_string(model->partE) + "," + std::to_string(model->partF);
    int32_t chosen = 0;
    if (std::string error = print::ParseModeSettings(settings, &chosen); !error.empty()) return error;
    if (!print::DescribeMode(chosen, mode)) return print::UnsupportedModeMessage(chosen);
    *index = chosen;
    return {};
}

}  // namespace bandjet::cups
