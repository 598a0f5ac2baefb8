// Picture files for the tests: PNG, JPEG and TIFF of 8-bit pictures, with an embedded ICC
// profile, a stated resolution and the JPEG variants readers meet, written with libpng, libjpeg
// and libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/image.h"

namespace bandjet::print::testing {

// 8-bit pictures: one, three or four samples a pixel (grey and RGB as light, CMYK as ink
// amounts), row after row.
struct Picture8 {
    int32_t width = 0;
    int32_t height = 0;
    PixelKind kind = PixelKind::Rgb;
    std::vector<uint8_t> samples;
};

// How a JPEG is written; the default keeps every sample as close as libjpeg can.
struct JpegStyle {
    int quality = 100;
    bool subsampled = false;  // colour at libjpeg's default subsampling instead of every pixel's
    // CMYK with an Adobe marker and its inks inverted, as Adobe's programs write them; false: the
    // inks as they are and no marker.
    bool adobe = true;
    int dotsPerInch = 0;  // a JFIF density, when not 0
    bool progressive = false;
};

// The files, with the profile embedded when it is not empty. A PNG (grey or RGB) takes its profile
// into its iCCP chunk as given, unchecked, so that a corrupt one can be written too, and states
// pixelsPerInch in its pHYs chunk when that is not 0. Each throws std::runtime_error when the
// file cannot be written.
void WritePng(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile = {},
              int pixelsPerInch = 0);
void WriteJpeg(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile = {},
               const JpegStyle& style = {});
// The JPEG file's bytes, as WriteJpeg writes them.
std::vector<uint8_t> JpegBytes(const Picture8& picture, const std::vector<uint8_t>& profile = {},
                               const JpegStyle& style = {});
void WriteTiff(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile = {});

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bandjet::print::testing
