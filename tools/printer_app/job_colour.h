// A job's colour management in the printer application: the output profile it prints through
// (the job's bandjet-output-profile, else the printer's default for it) and its
// print-rendering-intent. A profile that cannot be read or used is a warning in the job's log, and
// the job prints with the built-in separation, as it does without a profile.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "print/colour_profiles.h"

namespace bandjet::printer_app {

// The print-rendering-intent values the printer takes with a profile; "auto" is perceptual.
inline constexpr const char* kIntentAuto = "auto";
// The colour mode that prints everything as K: its jobs use no output profile.
inline constexpr int kBlackOnlyColourMode = 2;

struct JobColour {
    std::string profileName;       // the offered profile in use, or "" for the built-in separation
    std::vector<uint8_t> profile;  // its bytes, when in use
    print::RenderingIntent intent = print::RenderingIntent::Perceptual;
};

// Chooses the job's profile and intent and starts profiles with them: the working space always
// (a picture's embedded profile is converted in it), the output profile when one is chosen and
// usable. A job printed without colour (black only) uses no output profile.
JobColour StartJobColour(pappl_job_t* job, const pappl_pr_options_t& options, bool colour,
                         print::ColourProfiles* profiles);

// The print-rendering-intent attributes for the printer: every intent when profiles are offered,
// else "auto" alone, the built-in separation having no intents.
void AddIntentAttributes(bool profilesOffered, ipp_t* attributes);

}  // namespace bandjet::printer_app
