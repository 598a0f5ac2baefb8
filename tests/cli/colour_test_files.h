// Pictures with embedded ICC profiles and the profiles themselves, made for the colour tests
// with Little CMS, libpng, libjpeg and libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/image.h"

namespace bandjet::print::testing {

// Display P3: the P3 primaries, D65 white and the sRGB curve. padding adds a private tag of that
// many bytes (to spread the profile over several JPEG markers).
std::vector<uint8_t> DisplayP3Profile(size_t padding = 0);

// A CMYK printer made up for the tests, as an output profile: inks that darken the complementary
// sRGB primaries with a dot gain, and black generation of 60 % of the grey part.
std::vector<uint8_t> TestPrinterProfile();

// 8-bit pictures: three or four samples a pixel (CMYK as ink amounts), row after row.
struct Picture8 {
    int32_t width = 0;
    int32_t height = 0;
    PixelKind kind = PixelKind::Rgb;
    std::vector<uint8_t> samples;
};

// Square patches of size pixels, columns to a row, in the order given.
Picture8 PatchPicture(const std::vector<std::vector<uint8_t>>& colours, PixelKind kind, int32_t size, int columns);

// The files, with the profile embedded when it is not empty. A PNG's profile goes into its iCCP
// chunk as given, unchecked, so that a corrupt one can be written too.
void WritePng(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile);
void WriteJpeg(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile);
void WriteTiff(const std::string& path, const Picture8& picture, const std::vector<uint8_t>& profile);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bandjet::print::testing
