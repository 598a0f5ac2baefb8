// Profiles and transforms through Little CMS; what goes where is stated in colour_profiles.h.
#include "print/colour_profiles.h"

#include <lcms2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "print/elapsed_seconds.h"

namespace bandjet::print {
namespace {

cmsUInt32Number IntentCode(RenderingIntent intent) {
    switch (intent) {
        case RenderingIntent::Perceptual: return INTENT_PERCEPTUAL;
        case RenderingIntent::Relative: return INTENT_RELATIVE_COLORIMETRIC;
        case RenderingIntent::Saturation: return INTENT_SATURATION;
        case RenderingIntent::Absolute: return INTENT_ABSOLUTE_COLORIMETRIC;
    }
    // Reached only by a value outside the enum, since the switch returns for each named intent.
    return INTENT_PERCEPTUAL;
}

// Little CMS calls this with the context it failed in, whose user data is the address of
// lcmsMessage given in StartWorkingSpace. That is why a ColourProfiles must stay where it was
// built. A later complaint replaces an earlier one, so callers clear the message before the step
// whose reason they want to report.
void RecordLcmsError(cmsContext context, cmsUInt32Number, const char* text) {
    auto* message = static_cast<std::string*>(cmsGetContextUserData(context));
    if (message != nullptr && text != nullptr) *message = text;
}

// Grey would get the RGB layout here, but StartPageColour returns before making a transform for
// it.
cmsUInt32Number FormatOf(PixelKind kind) { return kind == PixelKind::Cmyk ? TYPE_CMYK_16 : TYPE_RGB_16; }

const char* KindText(PixelKind kind) {
    return kind == PixelKind::Cmyk ? "CMYK" : kind == PixelKind::Rgb ? "RGB" : "grey";
}

const char* SpaceText(cmsColorSpaceSignature space) {
    switch (space) {
        case cmsSigRgbData: return "RGB";
        case cmsSigCmykData: return "CMYK";
        case cmsSigGrayData: return "grey";
        case cmsSigLabData: return "Lab";
        case cmsSigXYZData: return "XYZ";
        default: return "other";
    }
}

// The profile's own description, or fallback when it has none.
std::string ProfileName(cmsHPROFILE profile, const std::string& fallback) {
    char text[256] = "";
    const cmsUInt32Number length =
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    // The length counts the terminating zero, so 1 means an empty description.
    std::string name = length > 1 ? std::string(text) : std::string();
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name.empty() ? fallback : name;
}

// Resetting the whole record drops the grid together with the handle, so a second call does
// nothing and no grid outlives its transform.
void DeleteTransform(ColourTransform& transform) {
    if (transform.handle != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform.handle));
    transform = ColourTransform{};
}

// Taken by reference so that the owner's pointer becomes null and the profile cannot be closed
// twice.
void CloseProfile(void*& profile) {
    if (profile != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(profile));
    profile = nullptr;
}

// A transform between two open profiles, or null with the reason in profiles.lcmsMessage.
ColourTransform MakeTransform(ColourProfiles& profiles, cmsHPROFILE from, PixelKind fromKind, cmsHPROFILE to,
                              PixelKind toKind) {
    // Cleared first, so that a message found afterwards belongs to this attempt and not to an
    // earlier one.
    profiles.lcmsMessage.clear();
    ColourTransform transform;
    transform.handle = cmsCreateTransformTHR(static_cast<cmsContext>(profiles.context), from, FormatOf(fromKind), to,
                                             FormatOf(toKind), IntentCode(profiles.intent), 0);
    transform.from = fromKind;
    transform.to = toKind;
    // For CMYK input the grid stays empty, with outputs 0. ConvertPixels and ConvertsInPieces read
    // that value to tell which way the rows go.
    if (transform.handle != nullptr && fromKind == PixelKind::Rgb) {
        transform.grid = SampleColourGrid(transform.handle, ChannelCount(toKind));
    }
    return transform;
}

// Up to this far (two steps of 8-bit samples) a profile's colours may fall from sRGB's for the
// profile to count as sRGB itself: the sRGB profiles programs embed differ from Little CMS's own by
// up to one and a half steps, and converting through them would change every sample for nothing.
constexpr int kSameAsSrgb = 2 * 257;

std::string LcmsReason(const ColourProfiles& profiles, const char* fallback) {
    return profiles.lcmsMessage.empty() ? std::string(fallback) : profiles.lcmsMessage;
}

}  // namespace

// Matches exactly, case included, and leaves *intent untouched when nothing matches, so a caller's
// default survives.
bool ParseRenderingIntent(const std::string& text, RenderingIntent* intent) {
    for (const RenderingIntentName& name : kRenderingIntents) {
        if (text == name.keyword || text == name.ippKeyword) {
            *intent = name.intent;
            return true;
        }
    }
    return false;
}

const char* RenderingIntentDescription(RenderingIntent intent) {
    for (const RenderingIntentName& name : kRenderingIntents) {
        if (name.intent == intent) return name.description;
    }
    return "unknown";
}

// Transforms and profiles were made in the context, so the context goes last. The members are
// still alive while this body runs, which keeps lcmsMessage valid for anything Little CMS reports
// during the clean-up.
ColourProfiles::~ColourProfiles() {
    DeleteTransform(pageTransform);
    DeleteTransform(srgbToOutput);
    CloseProfile(output);
    CloseProfile(srgb);
    if (context != nullptr) cmsDeleteContext(static_cast<cmsContext>(context));
}

namespace {

// The working space, made once for the job.
std::string StartWorkingSpace(ColourProfiles& profiles, RenderingIntent intent) {
    // The intent is set on every call, while the context and the sRGB profile are made only if
    // they do not exist yet.
    profiles.intent = intent;
    if (profiles.context == nullptr) {
        profiles.context = cmsCreateContext(nullptr, &profiles.lcmsMessage);
        if (profiles.context == nullptr) return "out of memory for colour management";
        // Installed before any profile is opened, so that the failures of those calls reach
        // lcmsMessage.
        cmsSetLogErrorHandlerTHR(static_cast<cmsContext>(profiles.context), RecordLcmsError);
    }
    if (profiles.srgb == nullptr) profiles.srgb = cmsCreate_sRGBProfileTHR(static_cast<cmsContext>(profiles.context));
    if (profiles.srgb == nullptr) return "out of memory for colour management";
    return {};
}

// Takes the opened output profile (or null, when Little CMS could not read it) and makes the
// transform from sRGB to it; name says which profile in messages.
std::string UseOutputProfile(ColourProfiles& profiles, cmsHPROFILE output, const std::string& name) {
    if (output == nullptr) return name + ": not a readable ICC profile (" + LcmsReason(profiles, "unknown reason") + ")";
    // From here profiles owns the handle: the destructor closes it even when the checks below
    // refuse the profile.
    profiles.output = output;
    const cmsColorSpaceSignature space = cmsGetColorSpace(output);
    if (space != cmsSigCmykData) {
        return name + ": " + SpaceText(space) + " profile; the output profile must be a CMYK one";
    }
    profiles.outputName = ProfileName(output, name);
    profiles.srgbToOutput = MakeTransform(profiles, static_cast<cmsHPROFILE>(profiles.srgb), PixelKind::Rgb, output,
                                          PixelKind::Cmyk);
    if (profiles.srgbToOutput.handle == nullptr) {
        return name + ": cannot print through this profile (" + LcmsReason(profiles, "no transform to it") + ")";
    }
    return {};
}

}  // namespace

std::string StartColourProfiles(ColourProfiles& profiles, const std::string& path, RenderingIntent intent) {
    if (std::string error = StartWorkingSpace(profiles, intent); !error.empty()) return error;
    // Without a path output stays null, which the rest of the code takes as "no output profile":
    // RGB rows end as sRGB and CMYK is left as given.
    if (path.empty()) return {};
    profiles.lcmsMessage.clear();
    return UseOutputProfile(profiles,
                            cmsOpenProfileFromFileTHR(static_cast<cmsContext>(profiles.context), path.c_str(), "r"),
                            path);
}

std::string StartColourProfilesFromBytes(ColourProfiles& profiles, const std::vector<uint8_t>& bytes,
                                         const std::string& name, RenderingIntent intent) {
    if (std::string error = StartWorkingSpace(profiles, intent); !error.empty()) return error;
    profiles.lcmsMessage.clear();
    // Empty bytes never reach Little CMS, so lcmsMessage stays empty and the error gives "unknown
    // reason".
    cmsHPROFILE output = bytes.empty() ? nullptr
                                       : cmsOpenProfileFromMemTHR(static_cast<cmsContext>(profiles.context), bytes.data(),
                                                                  static_cast<cmsUInt32Number>(bytes.size()));
    return UseOutputProfile(profiles, output, name);
}

PageColour StartPageColour(ColourProfiles& profiles, PixelKind kind, const std::vector<uint8_t>& embedded,
                           const std::string& unreadable) {
    PageColour page;
    const bool rgb = kind == PixelKind::Rgb;
    const char* plain = rgb ? (profiles.output != nullptr ? "sRGB to the output profile" : "sRGB")
                            : kind == PixelKind::Cmyk ? "CMYK as given" : "grey as given";
    // Pages of one input mostly carry one profile: its transform is kept for the next page.
    if (!embedded.empty() && embedded == profiles.pageProfile && profiles.pageTransform.handle != nullptr &&
        profiles.pageTransform.from == kind) {
        // A hit needs the same bytes, the same pixel kind and a transform still held. Profiles
        // that were refused or found the same as sRGB are not stored, so the next page carrying
        // one goes through the whole choice again.
        page.note = profiles.pageProfileName;
        return page;
    }
    // The last page's transform goes before any of the returns below. Left in place, TransformFor
    // would pick it for this page's rows too.
    DeleteTransform(profiles.pageTransform);
    profiles.pageProfile.clear();
    profiles.pageProfileName.clear();
    page.note = plain;
    const std::string instead = std::string("; printed as ") + plain;
    if (embedded.empty()) {
        if (!unreadable.empty()) page.warning = "its ICC profile cannot be read (" + unreadable + ")" + instead;
        return page;
    }
    if (kind == PixelKind::Grey) {
        page.note = std::string("grey as given (its embedded profile is not used)");
        return page;
    }
    // Past this check a CMYK page has an output profile, which the choice of target further down
    // relies on.
    if (kind == PixelKind::Cmyk && profiles.output == nullptr) {
        page.note = "CMYK as given (its embedded profile is used only with an output profile)";
        return page;
    }

    auto* context = static_cast<cmsContext>(profiles.context);
    profiles.lcmsMessage.clear();
    cmsHPROFILE input = cmsOpenProfileFromMemTHR(context, embedded.data(), static_cast<cmsUInt32Number>(embedded.size()));
    if (input == nullptr) {
        page.warning = "its embedded ICC profile is broken (" + LcmsReason(profiles, "not a profile") + ")" + instead;
        return page;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(input);
    // The transform is told the layout of the page's pixels, so the profile's colour space has to
    // agree with it: three samples a pixel for RGB, four for CMYK.
    if ((rgb && space != cmsSigRgbData) || (!rgb && space != cmsSigCmykData)) {
        cmsCloseProfile(input);
        page.warning = std::string("its embedded ICC profile is a ") + SpaceText(space) + " profile for a " +
                       KindText(kind) + " picture" + instead;
        return page;
    }
    const std::string name = ProfileName(input, "unnamed");
    const bool toOutput = profiles.output != nullptr;
    ColourTransform transform;
    if (rgb) {
        // An sRGB profile prints as a picture without one, the same samples and the same stream.
        transform = MakeTransform(profiles, input, kind, static_cast<cmsHPROFILE>(profiles.srgb), kind);
        // The shift is measured between the grid's samples and its own points, which are sRGB
        // values on both sides. The limit is 514: a profile moving colours by 385 at most counts
        // as sRGB, one moving any by 515 does not.
        if (transform.handle != nullptr && LargestShift(transform.grid) <= kSameAsSrgb) {
            // With pageTransform left empty, TransformFor falls back to srgbToOutput, or to no
            // conversion at all when there is no output profile.
            DeleteTransform(transform);
            cmsCloseProfile(input);
            page.note = "embedded '" + name + "', the same as sRGB" + (toOutput ? ", to the output profile" : "");
            return page;
        }
        // With an output profile, the transform to sRGB served only for the comparison. Emptying
        // it lets the next step make a direct one, so the colours are not squeezed through sRGB on
        // the way.
        if (toOutput) DeleteTransform(transform);
    }
    // Reached with no handle by CMYK pages, by RGB pages bound for the output profile, and by RGB
    // pages whose transform to sRGB failed.
    if (transform.handle == nullptr) {
        cmsHPROFILE target = static_cast<cmsHPROFILE>(toOutput ? profiles.output : profiles.srgb);
        transform = MakeTransform(profiles, input, kind, target, toOutput ? PixelKind::Cmyk : PixelKind::Rgb);
    }
    // A finished transform no longer needs the profile it was made from, so the input is closed
    // here whether or not the transform succeeded.
    cmsCloseProfile(input);
    if (transform.handle == nullptr) {
        page.warning = "its embedded ICC profile '" + name + "' cannot be used (" +
                       LcmsReason(profiles, "no transform from it") + ")" + instead;
        return page;
    }
    // Copying the record hands the handle over: ColourTransform has no destructor, so the local
    // copy frees nothing when it ends. The earlier page's handle was already deleted above, so
    // none is lost by the assignment.
    profiles.pageTransform = transform;
    profiles.pageProfile = embedded;
    profiles.pageProfileName = "embedded '" + name + "' to " + (toOutput ? "the output profile" : "sRGB");
    page.note = profiles.pageProfileName;
    return page;
}

namespace {

// The transform rows of this kind go through, or null.
const ColourTransform* TransformFor(const ColourProfiles& profiles, PixelKind kind) {
    // The page's own transform comes first because, with an output profile, it already ends in
    // that profile's CMYK. Its from must match, since it reads pixels of that layout only.
    if (profiles.pageTransform.handle != nullptr && profiles.pageTransform.from == kind) return &profiles.pageTransform;
    if (kind == PixelKind::Rgb && profiles.srgbToOutput.handle != nullptr) return &profiles.srgbToOutput;
    return nullptr;
}

}  // namespace

bool ConvertsInPieces(const ColourProfiles& profiles, PixelKind kind) {
    const ColourTransform* transform = TransformFor(profiles, kind);
    return transform == nullptr || transform->grid.outputs != 0;
}

// The row is read from pixel from, but out is filled from its own start. *seconds and *kind are
// updated without a lock, so threads sharing a row each need their own, as well as their own out.
const uint16_t* ConvertPixels(const ColourProfiles& profiles, PixelKind* kind, const uint16_t* samples, int32_t from,
                              int32_t to, uint16_t* out, double* seconds) {
    const ColourTransform* transform = TransformFor(profiles, *kind);
    // Counted in samples, not pixels: from 100 in an RGB row skips 300 values.
    samples += static_cast<size_t>(from) * ChannelCount(*kind);
    // Nothing is copied here: the result points into the caller's row, and *kind, *seconds and out
    // stay as they were. Callers must therefore read through the returned pointer and not through
    // out.
    if (transform == nullptr) return samples;
    const auto start = std::chrono::steady_clock::now();
    if (transform->grid.outputs != 0) {
        ApplyColourGrid(transform->grid, samples, out, to - from);
    } else {
        // Taken by CMYK rows, whose transform has no grid. The count is in pixels, as in the grid
        // call.
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform->handle), samples, out, static_cast<cmsUInt32Number>(to - from));
    }
    *seconds += ElapsedSeconds(start);
    *kind = transform->to;
    return out;
}

std::string DescribeColourProfiles(const ColourProfiles& profiles) {
    if (profiles.output == nullptr) return "RGB as sRGB through the built-in separation, CMYK as given";
    return std::string("output profile '") + profiles.outputName + "', " + RenderingIntentDescription(profiles.intent) +
           " intent";
}

}  // namespace bandjet::print
