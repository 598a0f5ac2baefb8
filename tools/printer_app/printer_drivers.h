// The printer application's drivers: which print modes each offers, and what PAPPL is told
// about the printer (media, margins, resolutions, colour modes, raster types).
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

#include "print/print_mode.h"
#include "raster/mode_choice.h"

namespace bandjet::printer_app {

// The vendor attribute that names a print mode for a job: "automatic" takes the mode from
// print-color-mode and print-quality; a mode's keyword ("mode-889-colour-mode-4-5-planes-2-bits",
// or short "mode-889") names index 889 of the mode table. "auto", "-1" and a plain index, as older
// clients sent them, are taken too.
inline constexpr const char* kModeIndexAttribute = "bandjet-mode-index";
inline constexpr const char* kModeAutomatic = "automatic";
inline constexpr const char* kModeKeywordPrefix = "mode-";

// How a refusal of a page too wide for a line ends: what a client of the printer can change.
inline constexpr const char* kPageWidthHint = " (choose a lower printer-resolution or narrower media)";

// Each driver is one of the CUPS filter's colour models (its PPD's *ColorModel) for
// print-color-mode "color" and one for "monochrome", and print-quality is the PPD's
// cupsPrintQuality, so a job selects the same mode here as through the PPD.
struct DriverModes {
    const char* name;         // PAPPL driver name
    const char* description;  // shown by "drivers" and as the make and model
    const char* colorModel;   // null for a black-only driver
    const char* blackModel;   // every driver has one
};

// The drivers, in the order "drivers" lists them.
inline constexpr int kDriverCount = 5;
extern const DriverModes kDrivers[kDriverCount];

// The driver's row by its name, or null.
const DriverModes* FindDriver(const char* name);

// The choices a job's mode follows, as the CUPS filter's PPD choices: the driver's colour model
// for the job's colour mode, its quality, and its bandjet-mode-index (or the printer's default for
// it; "Auto" when it names none). *named gets the index as the job or printer named it, when
// asked for. Returns an error message or "".
std::string JobModeChoices(const DriverModes& driver, pappl_printer_t* printer, const pappl_pr_options_t& options,
                           cups::ModeChoices* choices, std::string* named);

// The print mode a job runs in, its index and description: the mode the choices above name, else
// the driver's mode for the colour mode and quality. Returns an error message or "".
std::string ChooseJobMode(const DriverModes& driver, pappl_printer_t* printer, const pappl_pr_options_t& options,
                          int32_t* modeIndex, print::PrintMode* mode);

// The keyword of a supported mode: its index, colour mode, planes and bits per pixel.
std::string ModeKeyword(int32_t index);

// The threads a job of the printer runs its line job on: the server's job-threads, kept in the
// driver data's extension by FillDriverData, or the CPUs the process may use.
int JobThreads(pappl_job_t* job);

// The PAPPL driver callback: fills the driver data and attributes of a new printer.
bool FillDriverData(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attributes,
                    void* context);

}  // namespace bandjet::printer_app
