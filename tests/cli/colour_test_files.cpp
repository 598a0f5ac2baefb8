/*
 * Makes ICC profiles and patch pictures in memory and writes the pictures as PNG, JPEG or TIFF,
 * with a profile embedded when one is given. Profiles are built with Little CMS and handed over as
 * bytes, so the same vector can be saved as a file or embedded. PatchPicture lays out the colours,
 * and the writers take its result; an empty profile means none is written. The printer's profile
 * is sampled from two functions, CMYK to Lab and back, which share a pair of transforms that must
 * live until both tables are filled.
 */
#include "colour_test_files.h"

#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>  // after stdio

namespace bandjet::print::testing {
namespace {

// The profile keeps its own copy of the tag, so the text can be freed straight away.
void SetDescription(cmsHPROFILE profile, const char* text) {
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
}

// The first call, with no buffer, only asks for the size; the second fills the vector. On success
// the profile is closed here, so the caller must not use the handle afterwards.
std::vector<uint8_t> Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    if (size == 0 || !cmsSaveProfileToMem(profile, bytes.data(), &size)) throw std::runtime_error("profile not saved");
    cmsCloseProfile(profile);
    return bytes;
}

// The made-up printer: ink a darkens like 1 - (1 - a)^1.5, the light through the inks read as sRGB.
constexpr double kDotGain = 1.5;

// Half ink darkens by more than half: 1 - 0.5^1.5 is about 0.65.
double Effective(double ink) { return 1 - std::pow(1 - ink, kDotGain); }
// The inverse of Effective, taking 0.65 back to about 0.5. Without the clamp, a value above 1
// would raise a negative number to a fractional power and give NaN.
double Ink(double effective) { return 1 - std::pow(1 - std::clamp(effective, 0.0, 1.0), 1 / kDotGain); }

// Reaches the samplers through Little CMS's untyped cargo pointer. TestPrinterProfile creates both
// transforms and deletes them; the samplers only use them.
struct PrinterModel {
    cmsHTRANSFORM srgbToLab;
    cmsHTRANSFORM labToSrgb;
};

cmsInt32Number SampleCmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* model = static_cast<const PrinterModel*>(cargo);
    const double k = Effective(in[3] / 65535.0);
    // Each ink dims its own channel and black dims all three. With C and K at one half and no M or
    // Y, red is 0.354 * 0.354, about 0.125, while green and blue stay at 0.354.
    const double rgb[3] = {(1 - Effective(in[0] / 65535.0)) * (1 - k), (1 - Effective(in[1] / 65535.0)) * (1 - k),
                           (1 - Effective(in[2] / 65535.0)) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(model->srgbToLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

cmsInt32Number SampleLabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* model = static_cast<const PrinterModel*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(model->labToSrgb, &lab, rgb, 1);
    // Lab grid points outside sRGB come back below 0 or above 1 and are brought into range before
    // being read as darkening.
    double c = 1 - std::clamp(rgb[0], 0.0, 1.0), m = 1 - std::clamp(rgb[1], 0.0, 1.0),
           y = 1 - std::clamp(rgb[2], 0.0, 1.0);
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
    // The whole grid is evaluated during this call, so the model is not needed once the pipeline
    // is returned.
    cmsStageSampleCLut16bit(clut, sampler, model, 0);
    // Given no curves, Little CMS makes straight ones. They change no value, but the table tags of
    // a version 4 profile are stored as curves, table, curves, and a table alone does not fit that
    // form. The pipeline owns its stages, so freeing it frees them.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, in, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, out, nullptr));
    return lut;
}

void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// There is nothing to flush, but the function has to exist: given none, libpng uses its default,
// which would treat the vector as a FILE.
void PngFlush(png_structp) {}

// High byte first, the order PNG uses for its lengths and checksums.
void PutUint32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

std::vector<uint8_t> DisplayP3Profile(size_t padding) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // The order is exponent, a, b, c, d: from d upwards the curve is (a * x + b) to the exponent,
    // and below it c * x. An x of 0.5 gives about 0.214, while 0.02 is on the straight part and
    // gives about 0.0015.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    SetDescription(profile, "Display P3");
    if (padding > 0) {
        const std::vector<uint8_t> filler(padding, 0x5A);
        // The filler lengthens the profile without touching its colour tags. A JPEG marker holds
        // at most 65519 bytes of profile, so padding of 150000 needs at least three.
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
    // Set before any tag is written, because Little CMS chooses how to store a tag by the
    // profile's version.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    SetDescription(profile, "bandjet test printer");
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // Four inputs at 9 steps make 6561 grid points, and three at 33 make 35937; 33 steps for four
    // inks would need over a million.
    cmsPipeline* forward = SampledPipeline(4, 3, 9, SampleCmykToLab, &model);
    cmsPipeline* backward = SampledPipeline(3, 4, 33, SampleLabToCmyk, &model);
    // Only the tables numbered 0 are written. Little CMS falls back on them for the other intents,
    // so this profile also serves the relative colorimetric one.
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
    // Rounds up, so a last row that is only partly used still gets its height: 14 colours in 6
    // columns take (14 + 5) / 6 = 3 rows.
    const int rows = static_cast<int>((colours.size() + columns - 1) / columns);
    picture.width = size * columns;
    picture.height = size * rows;
    picture.kind = kind;
    // Cells without a colour stay white, which is 0 for inks and 255 for light.
    picture.samples.assign(static_cast<size_t>(picture.width) * picture.height * channels,
                           kind == PixelKind::Cmyk ? 0 : 255);
    for (size_t i = 0; i < colours.size(); ++i) {
        const int32_t x0 = static_cast<int32_t>(i % columns) * size, y0 = static_cast<int32_t>(i / columns) * size;
        for (int32_t y = y0; y < y0 + size; ++y) {
            for (int32_t x = x0; x < x0 + size; ++x) {
                std::copy_n(colours[i].begin(), channels,
                            picture.samples.begin() + (static_cast<size_t>(y) * picture.width + x) * channels);
            }
        }
    }
    return picture;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error(path + ": cannot write");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// Takes RGB pictures only, as the header and the row step of three bytes a pixel assume. The file
// is built in memory so that the profile can be put in afterwards, its bytes unchecked, which lets
// a test embed ones that are no profile.
void WritePng(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, PngWriteToVector, PngFlush);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < picture.height; ++y) {
        png_write_row(png, picture.samples.data() + static_cast<size_t>(y) * picture.width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!profile.empty()) {
        // The iCCP chunk goes right after the header (8 bytes of signature, 25 of IHDR).
        std::vector<uint8_t> data = {'i', 'C', 'C', 'P', 'c', 'a', 'm', 'e', 'r', 'a', 0, 0};
        // compressBound gives the worst case for the buffer, and compress then lowers packedSize
        // to the length really used, which is all that is copied.
        uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
        std::vector<uint8_t> packed(packedSize);
        compress(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size()));
        data.insert(data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
        std::vector<uint8_t> chunk;
        // A chunk's length leaves out its four-byte type, while the checksum below covers the type
        // as well as the data.
        PutUint32(chunk, static_cast<uint32_t>(data.size() - 4));
        chunk.insert(chunk.end(), data.begin(), data.end());
        PutUint32(chunk, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
        bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    }
    WriteBytes(path, bytes);
}

void WriteJpeg(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error(path + ": cannot write");
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    const bool cmyk = picture.kind == PixelKind::Cmyk;
    info.input_components = cmyk ? 4 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Fills in settings that depend on the input colour space, so that has to be set first, and
    // the quality and sampling changes have to come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Keeps colour at full resolution; the default for RGB input halves it each way, which would
    // blur colours across patch edges.
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // Profile markers may only be written between the start of compression and the first row.
    if (!profile.empty()) jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned>(profile.size()));
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * info.input_components);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = picture.samples.data() + row.size() * static_cast<size_t>(y);
        // libjpeg marks CMYK with an Adobe marker, whose inks are stored inverted.
        for (size_t i = 0; i < row.size(); ++i) row[i] = cmyk ? static_cast<uint8_t>(255 - in[i]) : in[i];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what the library still has buffered, so it has to come before the file is closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

void WriteTiff(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) throw std::runtime_error(path + ": cannot write");
    const int channels = ChannelCount(picture.kind);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    // Separated samples are read as C, M, Y and K with 0 for no ink, so the picture's inks go in
    // as they are, without the inversion JPEG needs.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, picture.kind == PixelKind::Cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    if (!profile.empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    }
    const size_t rowBytes = static_cast<size_t>(picture.width) * channels;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < picture.height; ++y) {
        // libtiff takes a buffer it is allowed to change, so each row is copied out of the
        // constant picture first.
        std::memcpy(row.data(), picture.samples.data() + rowBytes * static_cast<size_t>(y), rowBytes);
        TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    // Writes the last strip and the directory that describes the image; until then the file cannot
    // be read as a TIFF.
    TIFFClose(tiff);
}

}  // namespace bandjet::print::testing
