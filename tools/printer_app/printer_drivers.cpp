// Driver rows and the driver data PAPPL builds a printer's IPP attributes from.
#include "printer_app/printer_drivers.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "print/colour_models.h"
#include "print/paper.h"
#include "print/usable_cpus.h"
#include "printer_app/document_filters.h"
#include "printer_app/job_colour.h"
#include "printer_app/printer_creation.h"
#include "printer_app/printer_supplies.h"
#include "printer_app/profile_folder.h"
#include "printer_app/raster_callbacks.h"
#include "printer_app/system_setup.h"
#include "raster/mode_choice.h"

namespace bandjet::printer_app {

const DriverModes kDrivers[kDriverCount] = {
    {"bandjet_cmyk", "bandjet colour, 4 bits", "CMYK", "Gray"},
    {"bandjet_cmyk2", "bandjet colour, 2 bits", "CMYK2", "Gray2"},
    {"bandjet_cmyk1", "bandjet colour, 1 bit", "CMYK1", "Gray1"},
    {"bandjet_black", "bandjet black only, 4 bits", nullptr, "Gray"},
    {"bandjet_colour8", "bandjet colour, eight planes", "Colour8", "Gray"},
};

namespace {

// The PPD's two resolutions; the default is the one every path shares.
constexpr int kResolutions[] = {300, print::kDefaultDpi};

void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    // The command stream has no way to make the printer show itself, so the request is logged.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                    message != nullptr ? message : "(no message)");
}

void FillMedia(pappl_media_col_t* media, const char* sizeName, const char* source) {
    std::memset(media, 0, sizeof *media);
    std::strncpy(media->size_name, sizeName, sizeof media->size_name - 1);
    std::strncpy(media->source, source, sizeof media->source - 1);
    std::strncpy(media->type, "stationery", sizeof media->type - 1);
    for (const print::PaperSize& size : print::kPaperSizes) {
        if (std::strcmp(size.pwgName, sizeName) != 0) continue;
        media->size_width = size.width;
        media->size_length = size.length;
    }
    media->left_margin = media->right_margin = print::kSideMargin;
    media->top_margin = media->bottom_margin = print::kTopBottomMargin;
}

const char* QualityChoice(ipp_quality_t quality) {
    switch (quality) {
        case IPP_QUALITY_DRAFT: return print::kQualities[0];
        case IPP_QUALITY_HIGH: return print::kQualities[2];
        default: return print::kQualities[1];
    }
}

// The printer's bandjet-mode-index-default as text, or "" when it has none.
std::string PrinterModeDefault(pappl_printer_t* printer) {
    ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
    const std::string name = std::string(kModeIndexAttribute) + "-default";
    char value[256] = "";
    if (ipp_attribute_t* found = ippFindAttribute(attributes, name.c_str(), IPP_TAG_ZERO)) {
        ippAttributeString(found, value, sizeof value);
    }
    ippDelete(attributes);
    return value;
}

}  // namespace

const DriverModes* FindDriver(const char* name) {
    for (const DriverModes& driver : kDrivers) {
        if (name != nullptr && std::strcmp(driver.name, name) == 0) return &driver;
    }
    return nullptr;
}

std::string JobModeChoices(const DriverModes& driver, pappl_printer_t* printer, const pappl_pr_options_t& options,
                           cups::ModeChoices* choices, std::string* named) {
    const bool colour = (options.print_color_mode & (PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO)) != 0;
    choices->colorModel = colour && driver.colorModel != nullptr ? driver.colorModel : driver.blackModel;
    choices->quality = QualityChoice(options.print_quality);
    // PAPPL 1.3 hands a vendor attribute on only when the job names it; the printer's default
    // (from the web interface or Set-Printer-Attributes) is looked up here.
    std::string name;
    if (const char* value = cupsGetOption(kModeIndexAttribute, options.num_vendor, options.vendor)) {
        name = value;
    } else if (printer != nullptr) {
        name = PrinterModeDefault(printer);
    }
    if (named != nullptr) *named = name;
    // "mode-889" names mode 889; its full keyword ("mode-889-colour-mode-4-...") must be the
    // mode's own.
    std::string index = name;
    if (index.rfind(kModeKeywordPrefix, 0) == 0) {
        index = index.substr(std::strlen(kModeKeywordPrefix));
        index = index.substr(0, index.find('-'));
    }
    const bool automatic = name.empty() || name == kModeAutomatic || name == "auto" || name == "-1";
    if (!automatic) {
        int32_t direct = 0;
        const bool parsed = print::ParseModeIndex(index, &direct).empty();
        const bool plain = name == index || name == kModeKeywordPrefix + index;
        if (!parsed || (!plain && name != ModeKeyword(direct))) {
            return std::string(kModeIndexAttribute) + " '" + name + "' is neither '" + kModeAutomatic + "' nor '" +
                   kModeKeywordPrefix + "N' with N a print mode from 0 to " + std::to_string(print::LastModeIndex());
        }
    }
    choices->modeIndex = automatic ? "Auto" : index;
    return {};
}

std::string ChooseJobMode(const DriverModes& driver, pappl_printer_t* printer, const pappl_pr_options_t& options,
                          int32_t* modeIndex, print::PrintMode* mode) {
    cups::ModeChoices choices;
    std::string named;
    std::string error = JobModeChoices(driver, printer, options, &choices, &named);
    if (!error.empty()) return error;
    // Every driver names a colour model, so the page is not consulted.
    error = cups::ChooseMode(choices, cups::PageDescription{}, modeIndex, mode);
    if (!error.empty() && choices.modeIndex != "Auto") error = std::string(kModeIndexAttribute) + " " + named + ": " + error;
    return error;
}

std::string ModeKeyword(int32_t index) {
    print::PrintMode mode;
    if (!print::DescribeMode(index, &mode)) return kModeKeywordPrefix + std::to_string(index);
    return kModeKeywordPrefix + std::to_string(index) + "-colour-mode-" + std::to_string(mode.colorMode) + "-" +
           std::to_string(mode.sourcePlanes) + (mode.sourcePlanes == 1 ? "-plane-" : "-planes-") +
           std::to_string(mode.planes[0].bitsPerPixel) + (mode.planes[0].bitsPerPixel == 1 ? "-bit" : "-bits");
}

int JobThreads(pappl_job_t* job) {
    pappl_pr_driver_data_t data;
    const int* threads = papplPrinterGetDriverData(papplJobGetPrinter(job), &data) != nullptr
                             ? static_cast<const int*>(data.extension)
                             : nullptr;
    return threads != nullptr && *threads > 0 ? *threads : print::UsableCpus();
}

bool FillDriverData(pappl_system_t* system, const char* driverName, const char* deviceUri, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attributes, void* context) {
    const DriverModes* driver = FindDriver(driverName);
    if (driver == nullptr) return false;
    if (!DeviceAllowed(system, static_cast<const ServerSetup*>(context), deviceUri)) return false;
    const bool colour = driver->colorModel != nullptr;

    SetRasterCallbacks(data);
    // The setup lives as long as the process; PAPPL copies the pointer with the driver data.
    data->extension = const_cast<int*>(&static_cast<const ServerSetup*>(context)->jobThreads);
    data->identify_cb = Identify;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->status_cb = UpdatePrinterStatus;
    data->has_supplies = true;

    std::strncpy(data->make_and_model, driver->description, sizeof data->make_and_model - 1);
    data->ppm = 8;
    data->ppm_color = colour ? 4 : 0;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;

    // PAPPL renders images as 8-bit sRGB or grey, and hands PWG raster in these types on with
    // its own header. 1-bit black and the 16-bit types are left out: PAPPL 1.3 turns 1-bit black
    // into grey with white and black swapped, and refuses 16-bit raster itself.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8 |
                         PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_CMYK_8;
    if (colour) {
        data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_AUTO_MONOCHROME |
                                PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_AUTO;
    } else {
        data->color_supported = PAPPL_COLOR_MODE_AUTO_MONOCHROME | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    }

    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;

    data->num_resolution = 0;
    for (int dpi : kResolutions) {
        data->x_resolution[data->num_resolution] = dpi;
        data->y_resolution[data->num_resolution] = dpi;
        ++data->num_resolution;
    }
    data->x_default = data->y_default = print::kDefaultDpi;

    data->borderless = false;
    // The print library's paper table, A4 first and the default, with its printable area.
    data->left_right = print::kSideMargin;
    data->bottom_top = print::kTopBottomMargin;
    data->num_media = 0;
    for (const print::PaperSize& size : print::kPaperSizes) data->media[data->num_media++] = size.pwgName;
    data->num_source = 1;
    data->source[0] = "main";
    data->num_type = 2;
    data->type[0] = "stationery";
    data->type[1] = "photographic";
    FillMedia(&data->media_ready[0], print::kPaperSizes[0].pwgName, data->source[0]);
    data->media_default = data->media_ready[0];

    // The mode: "automatic" chooses by colour mode and quality, each other keyword names a
    // supported table entry. As keywords they are a choice list on the web interface, which shows
    // a keyword's words capitalised: "Mode 889 Colour Mode 4 5 Planes 2 Bits".
    data->num_vendor = 2;
    data->vendor[0] = kModeIndexAttribute;
    data->vendor[1] = kOutputProfileAttribute;
    *attributes = ippNew();
    const std::string supported = std::string(kModeIndexAttribute) + "-supported";
    const std::string fallback = std::string(kModeIndexAttribute) + "-default";
    const std::vector<int32_t> indexes = print::SupportedModeIndexes();
    std::vector<std::string> keywords = {kModeAutomatic};
    for (const int32_t index : indexes) keywords.push_back(ModeKeyword(index));
    std::vector<const char*> values;
    for (const std::string& keyword : keywords) values.push_back(keyword.c_str());
    ippAddStrings(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(values.size()),
                  nullptr, values.data());
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, fallback.c_str(), nullptr, kModeAutomatic);

    // The output profile: "none" (the built-in separation) or one the administrator's folder
    // offers, as a choice list on the web interface's printing defaults.
    const ProfileFolder& profiles = OfferedProfiles();
    AddProfileAttributes(profiles, *attributes);

    // Attributes IPP Everywhere asks for that PAPPL leaves to the driver. The rendering intents
    // are those of the output profiles, when any are offered; the printer prints one side, so the
    // back side of a raster sheet is never turned.
    ippAddBoolean(*attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    AddIntentAttributes(!profiles.names.empty(), *attributes);
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    AddDocumentAttributes(*attributes);
    return true;
}

}  // namespace bandjet::printer_app
