// The print mode of a CUPS job from the PPD choices marked for it (colour model, print quality,
// mode index) and, without a PPD, from the first page's colour space and bits.
#pragma once

#include <cstdint>
#include <string>

#include "print/colour_models.h"
#include "raster/raster_page.h"

namespace bandjet::cups {

// The cupsColorSpace a *ColorModel choice asks Ghostscript for.
inline constexpr uint32_t RasterSpaceOf(const print::ColourModel& model) { return model.black ? kSpaceK : kSpaceCmyk; }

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
