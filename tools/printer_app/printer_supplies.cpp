// Supplies from the planes of the driver's modes.
#include "printer_app/printer_supplies.h"

#include <cstring>
#include <string>

#include "print/colour_models.h"
#include "raster/mode_choice.h"

namespace bandjet::printer_app {
namespace {

// prtMarkerSuppliesLevel's "unknown": the printer never reports how much ink is left.
constexpr int kLevelUnknown = -2;

// Ties the letter a print mode gives a plane to the colour and text reported for that ink.
struct InkName {
    const char* letter;
    pappl_supply_color_t colour;
    const char* description;
};

// Supplies are reported in this order. Letters are compared with case, so k and K are two separate
// black inks.
constexpr InkName kInks[] = {
    {"C", PAPPL_SUPPLY_COLOR_CYAN, "Cyan ink (C)"},
    {"M", PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta ink (M)"},
    {"Y", PAPPL_SUPPLY_COLOR_YELLOW, "Yellow ink (Y)"},
    {"k", PAPPL_SUPPLY_COLOR_BLACK, "Black ink (k)"},
    {"K", PAPPL_SUPPLY_COLOR_BLACK, "Black ink (K)"},
};

}  // namespace

// Marks the inks of the colour and black modes first and writes the supplies afterwards, so an ink
// that both modes use is listed once.
int DriverSupplies(const DriverModes& driver, pappl_supply_t* supplies, int max) {
    bool used[std::size(kInks)] = {};
    for (const char* model : {driver.colorModel, driver.blackModel}) {
        // A black-only driver has no colour model.
        if (model == nullptr) continue;
        cups::ModeChoices choices;
        choices.colorModel = model;
        choices.quality = print::kQualities[print::kNormalQuality];
        choices.modeIndex = "Auto";
        int32_t index = 0;
        print::PrintMode mode;
        // A model for which no mode can be chosen adds no inks; the other model still counts.
        if (!cups::ChooseMode(choices, cups::PageDescription{}, &index, &mode).empty()) continue;
        for (int p = 0; p < mode.sourcePlanes; ++p) {
            for (size_t i = 0; i < std::size(kInks); ++i) {
                if (std::strcmp(mode.planes[p].letter, kInks[i].letter) == 0) used[i] = true;
            }
        }
    }
    int count = 0;
    // Once max entries are written, the remaining inks are left out.
    for (size_t i = 0; i < std::size(kInks) && count < max; ++i) {
        if (!used[i]) continue;
        pappl_supply_t& supply = supplies[count++];
        // Clearing the entry first also ends the description with a zero byte, as strncpy below
        // may fill all but the last one.
        std::memset(&supply, 0, sizeof supply);
        supply.color = kInks[i].colour;
        std::strncpy(supply.description, kInks[i].description, sizeof supply.description - 1);
        supply.is_consumed = true;
        supply.level = kLevelUnknown;
        supply.type = PAPPL_SUPPLY_TYPE_INK;
    }
    return count;
}

// The supplies are set only while the printer has none, so later status calls return at once. An
// unknown driver name gives false and sets nothing.
bool UpdatePrinterStatus(pappl_printer_t* printer) {
    if (papplPrinterGetSupplies(printer, 0, nullptr) > 0) return true;
    const DriverModes* driver = FindDriver(papplPrinterGetDriverName(printer));
    if (driver == nullptr) return false;
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
    const int count = DriverSupplies(*driver, supplies, PAPPL_MAX_SUPPLY);
    papplPrinterSetSupplies(printer, count, supplies);
    return true;
}

}  // namespace bandjet::printer_app
