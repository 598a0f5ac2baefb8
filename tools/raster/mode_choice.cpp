// Choices to a mode index through the settings values each choice stands for.
#include "raster/mode_choice.h"

#include "print/print_mode.h"

namespace bandjet::cups {
namespace {

// The CMYK or Gray model of the page's raster: 1 bit, 2 bits, or more.
const print::ColourModel* ModelOfPage(const PageDescription& page) {
    const bool black = ChannelsOf(page.colorSpace) == 1;
    const int base = black ? 3 : 0;
    // The index relies on kColourModels holding the three CMYK models first, then the three Gray
    // ones, each by rising depth: a one-channel page at 2 bits gives 3 + 1 = 4, and 8 bits count
    // as "more".
    const int depth = page.bitsPerColor == 1 ? 0 : page.bitsPerColor == 2 ? 1 : 2;
    return &print::kColourModels[base + depth];
}

}  // namespace

std::string ChooseMode(const ModeChoices& choices, const PageDescription& firstPage, int32_t* index,
                       print::PrintMode* mode) {
    // A marked index wins outright: colour model and quality are then not looked at, so even an
    // unknown name there raises no error.
    if (!choices.modeIndex.empty() && choices.modeIndex != "Auto") {
        int32_t direct = 0;
        if (std::string error = print::ParseModeIndex(choices.modeIndex, &direct); !error.empty()) return error;
        if (!print::DescribeMode(direct, mode)) return print::UnsupportedModeMessage(direct);
        *index = direct;
        return {};
    }
    const print::ColourModel* model = print::FindColourModel(choices.colorModel);
    if (model == nullptr && !choices.colorModel.empty()) return "colour model " + choices.colorModel + " is unknown";
    // Only an unmarked model falls back to the page; a misspelt one was refused above.
    if (model == nullptr) model = ModelOfPage(firstPage);
    int quality = print::kNormalQuality;
    if (!choices.quality.empty()) {
        quality = print::FindQuality(choices.quality);
        if (quality < 0) return "print quality " + choices.quality + " is unknown";
    }
    int32_t chosen = 0;
    if (std::string error = print::ColourModelIndex(*model, quality, &chosen); !error.empty()) return error;
    // This call also fills *mode; *index is written only after it succeeds, so an error leaves the
    // caller's index as it was.
    if (!print::DescribeMode(chosen, mode)) return print::UnsupportedModeMessage(chosen);
    *index = chosen;
    return {};
}

}  // namespace bandjet::cups
