/*
 * Builds ICC profiles in memory with Little CMS, and patch pictures to go with them. The printer
 * profile holds two tables sampled from one formula, CMYK to Lab and Lab to CMYK; the sRGB
 * transforms the formula needs reach the samplers through a PrinterModel, which must live until
 * both tables are built. Both profiles end in Saved, which closes the handle it is given, so a
 * profile can't be used after that.
 */
#include "colour_test_files.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace bandjet::print::testing {
namespace {

void SetDescription(cmsHPROFILE profile, const char* text) {
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", text);
    // The profile keeps its own copy of the tag, so the text can be freed right after.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
}

std::vector<uint8_t> Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // With no buffer, the call only reports the size needed; the second call fills the bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    if (size == 0 || !cmsSaveProfileToMem(profile, bytes.data(), &size)) throw std::runtime_error("profile not saved");
    cmsCloseProfile(profile);
    return bytes;
}

// The made-up printer: ink a darkens like 1 - (1 - a)^1.5, the light through the inks read as sRGB.
constexpr double kDotGain = 1.5;

// Half the ink darkens by 1 - 0.5^1.5, about 0.65, and Ink turns 0.65 back into 0.5. The clamp in
// Ink keeps the base of the power from going negative, which would give NaN.
double Effective(double ink) { return 1 - std::pow(1 - ink, kDotGain); }
double Ink(double effective) { return 1 - std::pow(1 - std::clamp(effective, 0.0, 1.0), 1 / kDotGain); }

struct PrinterModel {
    cmsHTRANSFORM srgbToLab;
    cmsHTRANSFORM labToSrgb;
};

// Little CMS calls this for each grid point, with inks from 0 to 65535 in the order C, M, Y, K.
// Each coloured ink dims its own primary and black dims all three, so the light left is a product
// of two factors. Returning FALSE would stop the sampling.
cmsInt32Number SampleCmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* model = static_cast<const PrinterModel*>(cargo);
    const double k = Effective(in[3] / 65535.0);
    const double rgb[3] = {(1 - Effective(in[0] / 65535.0)) * (1 - k), (1 - Effective(in[1] / 65535.0)) * (1 - k),
                           (1 - Effective(in[2] / 65535.0)) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(model->srgbToLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

// Undoes SampleCmykToLab: Lab to sRGB light, light to darkening, part of that moved to black, and
// the rest turned into ink amounts. Lab colours outside sRGB are clamped first, so they get the
// inks of the clamped colour.
cmsInt32Number SampleLabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* model = static_cast<const PrinterModel*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(model->labToSrgb, &lab, rgb, 1);
    double c = 1 - std::clamp(rgb[0], 0.0, 1.0), m = 1 - std::clamp(rgb[1], 0.0, 1.0),
           y = 1 - std::clamp(rgb[2], 0.0, 1.0);
    // For a grey with c, m and y at 0.5, k is 0.3 and rest gives 1 - 0.5 / 0.7, about 0.286.
    // Multiplied as in the forward direction, 0.714 * 0.7 is 0.5 again. As k is never above the
    // smallest of the three, rest doesn't go negative.
    const double k = 0.6 * std::min({c, m, y});
    // What is left of each ink's darkening once the black has done its part.
    const auto rest = [k](double v) { return k >= 1 ? 0.0 : 1 - (1 - v) / (1 - k); };
    c = rest(c), m = rest(m), y = rest(y);
    const double inks[4] = {Ink(c), Ink(m), Ink(y), Ink(k)};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<cmsUInt16Number>(std::lround(inks[i] * 65535));
    return TRUE;
}

cmsPipeline* SampledPipeline(int in, int out, int grid, cmsSAMPLER16 sampler, PrinterModel* model) {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, in, out);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, in, out, nullptr);
    cmsStageSampleCLut16bit(clut, sampler, model, 0);
    // Null curves stand for identity, so the table alone shapes the result. The pipeline owns the
    // stages put into it, and freeing it frees them.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, in, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, out, nullptr));
    return lut;
}

}  // namespace

std::vector<uint8_t> DisplayP3Profile(size_t padding) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // In the order Little CMS expects for type 4: the exponent, scale and offset of the curved
    // part, the slope of the straight part near black, and the input where the two meet.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    SetDescription(profile, "Display P3");
    if (padding > 0) {
        const std::vector<uint8_t> filler(padding, 0x5A);
        cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x626a7470), filler.data(),
                       static_cast<cmsUInt32Number>(filler.size()));
    }
    return Saved(profile);
}

std::vector<uint8_t> TestPrinterProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    PrinterModel model{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                       cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    SetDescription(profile, "bandjet test printer");
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // The grid size is per input, so the points multiply: 9^4 is 6561 for the four inks, 33^3 is
    // 35937 for Lab.
    cmsPipeline* forward = SampledPipeline(4, 3, 9, SampleCmykToLab, &model);
    cmsPipeline* backward = SampledPipeline(3, 4, 33, SampleLabToCmyk, &model);
    cmsWriteTag(profile, cmsSigAToB0Tag, forward);
    cmsWriteTag(profile, cmsSigBToA0Tag, backward);
    cmsPipelineFree(forward);
    cmsPipelineFree(backward);
    cmsDeleteTransform(model.srgbToLab);
    cmsDeleteTransform(model.labToSrgb);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return Saved(profile);
}

Picture8 PatchPicture(const std::vector<std::vector<uint8_t>>& colours, PixelKind kind, int32_t size, int columns) {
    Picture8 picture;
    const int channels = ChannelCount(kind);
    // Rounds up: seven colours in three columns make (7 + 2) / 3 = 3 rows. The two cells left over
    // keep the background, which is no ink for CMYK and full light otherwise.
    const int rows = static_cast<int>((colours.size() + columns - 1) / columns);
    picture.width = size * columns;
    picture.height = size * rows;
    picture.kind = kind;
    picture.samples.assign(static_cast<size_t>(picture.width) * picture.height * channels,
                           kind == PixelKind::Cmyk ? 0 : 255);
    for (size_t i = 0; i < colours.size(); ++i) {
        // With three columns of size 8, colour 4 starts at x 8, y 8.
        const int32_t x0 = static_cast<int32_t>(i % columns) * size, y0 = static_cast<int32_t>(i / columns) * size;
        for (int32_t y = y0; y < y0 + size; ++y) {
            for (int32_t x = x0; x < x0 + size; ++x) {
                // Each colour must hold at least as many bytes as the kind has channels.
                std::copy_n(colours[i].begin(), channels,
                            picture.samples.begin() + (static_cast<size_t>(y) * picture.width + x) * channels);
            }
        }
    }
    return picture;
}

}  // namespace bandjet::print::testing
