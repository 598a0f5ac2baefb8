// The job's profile and intent; see job_colour.h.
#include "printer_app/job_colour.h"

#include <cups/cups.h>

#include "printer_app/profile_folder.h"

namespace bandjet::printer_app {
namespace {

// The printer's default for the profile, or "none".
std::string PrinterProfileDefault(pappl_printer_t* printer) {
    // This returns a set the caller owns, so it is deleted below, and the value is copied into a
    // std::string before that.
    ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
    const std::string name = std::string(kOutputProfileAttribute) + "-default";
    std::string value = kNoOutputProfile;
    // IPP_TAG_ZERO matches the attribute whatever its value type. When it is absent, value stays
    // kNoOutputProfile.
    if (ipp_attribute_t* found = ippFindAttribute(attributes, name.c_str(), IPP_TAG_ZERO)) {
        char text[256] = "";
        ippAttributeString(found, text, sizeof text);
        value = text;
    }
    ippDelete(attributes);
    return value;
}

// The job's print-rendering-intent; one the printer does not know is perceptual, with a warning.
print::RenderingIntent JobIntent(pappl_job_t* job) {
    print::RenderingIntent intent = print::RenderingIntent::Perceptual;
    ipp_attribute_t* attribute = papplJobGetAttribute(job, "print-rendering-intent");
    const char* value = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
    // No attribute and "auto" both mean perceptual, and neither is worth a warning.
    if (value == nullptr || std::string(value) == kIntentAuto) return intent;
    // As the CUPS filter takes it: black point compensation is not offered, the intent is.
    if (std::string(value) == "relative-bpc") return print::RenderingIntent::Relative;
    if (!print::ParseRenderingIntent(value, &intent)) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "print-rendering-intent '%s' is not supported: printing perceptual.", value);
    }
    return intent;
}

}  // namespace

JobColour StartJobColour(pappl_job_t* job, const pappl_pr_options_t& options, bool colour,
                         print::ColourProfiles* profiles) {
    JobColour chosen;
    chosen.intent = JobIntent(job);
    std::string name;
    // The job's own option wins even when it names no profile: a job sent with kNoOutputProfile
    // prints through the built-in separation although the printer's default is a profile.
    if (const char* value = cupsGetOption(kOutputProfileAttribute, options.num_vendor, options.vendor)) {
        name = value;
    } else {
        name = PrinterProfileDefault(papplJobGetPrinter(job));
    }
    // Started with no output profile before any of the returns below, so a black-only job or one
    // whose profile fails still has the working space for a picture's embedded profile. If this
    // start itself fails, the job gets a warning and no output profile is tried.
    std::string error = print::StartColourProfiles(*profiles, "", chosen.intent);
    if (!error.empty() || name.empty() || name == kNoOutputProfile) {
        if (!error.empty()) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Colour management: %s.", error.c_str());
        return chosen;
    }
    if (!colour) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The job prints in black: the output profile %s is not used.",
                    name.c_str());
        return chosen;
    }
    // The profile is tried on its own first: one that fails leaves profiles as they were, the
    // working space alone.
    std::vector<uint8_t> bytes;
    // A read error skips both the trial and the real start and ends in the same warning as a
    // profile that does not load.
    error = ReadOfferedProfile(OfferedProfiles(), name, &bytes);
    if (error.empty()) {
        print::ColourProfiles trial;
        error = print::StartColourProfilesFromBytes(trial, bytes, name, chosen.intent);
    }
    if (error.empty()) error = print::StartColourProfilesFromBytes(*profiles, bytes, name, chosen.intent);
    if (!error.empty()) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                    "The output profile cannot be used (%s); printing with the built-in separation.", error.c_str());
        return chosen;
    }
    // Name and bytes are set only here, after the profile has started, so an empty profileName on
    // the earlier returns means the built-in separation; the intent is set on every path. The
    // bytes are moved last because both starts read them.
    chosen.profileName = name;
    chosen.profile = std::move(bytes);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Colour: %s.", print::DescribeColourProfiles(*profiles).c_str());
    return chosen;
}

void AddIntentAttributes(bool profilesOffered, ipp_t* attributes) {
    // "auto" is listed in either case, so the default added below is always among the supported
    // values.
    std::vector<const char*> intents = {kIntentAuto};
    if (profilesOffered) {
        for (const print::RenderingIntentName& name : print::kRenderingIntents) intents.push_back(name.ippKeyword);
    }
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, kIntentAuto);
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                  static_cast<int>(intents.size()), nullptr, intents.data());
}

}  // namespace bandjet::printer_app
