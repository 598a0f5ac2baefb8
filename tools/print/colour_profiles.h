// Colour management through Little CMS: the ICC profile a picture carries and the printer's own
// CMYK output profile.
//
// Rows reach the separation in its working space: RGB as sRGB, CMYK as the inks to print.
//  - An RGB picture with its own profile is converted to sRGB, or straight to the output profile's
//    CMYK when one is given; one without a profile is sRGB already.
//  - With an output profile, sRGB rows go through it to CMYK instead of the built-in separation,
//    and the CMYK then takes the colour mode's planes as CMYK input does.
//  - A CMYK picture with its own profile goes to the output profile's CMYK when one is given; any
//    other CMYK is printed as given. Grey is printed as it is.
// Transforms are made once for the output profile and once for each embedded profile met (pages
// of one input that carry the same profile share it), then applied a row at a time; an RGB one
// through a grid Little CMS fills once (colour_grid.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/colour_grid.h"
#include "print/image.h"

namespace bandjet::print {

enum class RenderingIntent { Perceptual, Relative, Saturation, Absolute };

struct RenderingIntentName {
    RenderingIntent intent;
    const char* keyword;      // what --intent takes
    const char* ippKeyword;   // print-rendering-intent's value
    const char* description;  // how -v names it
};

inline constexpr RenderingIntentName kRenderingIntents[] = {
    {RenderingIntent::Perceptual, "perceptual", "perceptual", "perceptual"},
    {RenderingIntent::Relative, "relative", "relative", "relative colorimetric"},
    {RenderingIntent::Saturation, "saturation", "saturation", "saturation"},
    {RenderingIntent::Absolute, "absolute", "absolute", "absolute colorimetric"},
};

// The intent named by its keyword (either form above); false when the text names none.
bool ParseRenderingIntent(const std::string& text, RenderingIntent* intent);
const char* RenderingIntentDescription(RenderingIntent intent);

// One colour transform and the kinds of pixel it takes and gives. RGB rows go through its grid,
// sampled from the transform when it is made; CMYK rows through Little CMS itself.
struct ColourTransform {
    void* handle = nullptr;  // cmsHTRANSFORM, or null for none
    PixelKind from = PixelKind::Rgb;
    PixelKind to = PixelKind::Rgb;
    ColourGrid grid;
};

// The job's colour management. Not copied or moved: Little CMS's context points back at it.
struct ColourProfiles {
    void* context = nullptr;        // cmsContext, whose error messages land in lcmsMessage
    std::string lcmsMessage;        // Little CMS's last complaint
    RenderingIntent intent = RenderingIntent::Perceptual;
    void* srgb = nullptr;           // cmsHPROFILE
    void* output = nullptr;         // cmsHPROFILE of the CMYK output profile, or null
    std::string outputName;         // the output profile's description (or file name)
    ColourTransform srgbToOutput;   // made with the output profile
    // The embedded profile of the page under way, its transform, and its description.
    std::vector<uint8_t> pageProfile;
    ColourTransform pageTransform;
    std::string pageProfileName;
    std::vector<uint16_t> converted;  // the converted pixels of a row on the job's own thread
    double convertSeconds = 0;        // spent converting rows

    ColourProfiles() = default;
    ColourProfiles(const ColourProfiles&) = delete;
    ColourProfiles& operator=(const ColourProfiles&) = delete;
    ~ColourProfiles();
};

// Sets up the working space and, when path is not empty, the CMYK output profile with the
// transform from sRGB to it. Returns why the profile cannot be used, naming the file, or "".
std::string StartColourProfiles(ColourProfiles& profiles, const std::string& path, RenderingIntent intent);

// The same with the output profile's bytes, read by the caller (a server reads them from the
// folder its administrator allows); name says which profile in messages.
std::string StartColourProfilesFromBytes(ColourProfiles& profiles, const std::vector<uint8_t>& bytes,
                                         const std::string& name, RenderingIntent intent);

// How a page's rows will be converted, for messages.
struct PageColour {
    std::string warning;  // a profile that could not be used, and how the page is printed instead
    std::string note;     // what the rows go through, e.g. "embedded 'Display P3' to sRGB"
};

// Chooses the transform for a page of this kind carrying this embedded profile (empty: none).
// A broken profile, one not made for the page's kind, or one its reader could not take out of the
// file (unreadable says why) gives a warning and the page is printed as if it carried none.
PageColour StartPageColour(ColourProfiles& profiles, PixelKind kind, const std::vector<uint8_t>& embedded,
                           const std::string& unreadable = "");

// Whether rows of this kind may be converted in pieces on several threads at once: there is
// nothing to convert, or a grid to convert through (a Little CMS transform is one thread's at a
// time).
bool ConvertsInPieces(const ColourProfiles& profiles, PixelKind kind);

// Pixels from .. to of a row of *kind in the working space, converted into out (room for them
// there): returns out, or samples' pixel from when nothing applies, and sets *kind to what the
// pixels now are; the conversion's seconds are added to *seconds. Any thread may run it where ConvertsInPieces holds, on pieces of its own.
const uint16_t* ConvertPixels(const ColourProfiles& profiles, PixelKind* kind, const uint16_t* samples, int32_t from,
                              int32_t to, uint16_t* out, double* seconds);

// What -v tells of the colour management: the output profile and intent, or the built-in separation.
std::string DescribeColourProfiles(const ColourProfiles& profiles);

}  // namespace bandjet::print
