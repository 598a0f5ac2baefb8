// ICC profiles made with Little CMS for the colour tests, and pictures of colour patches to embed
// them in (picture_files.h writes the files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_files.h"
#include "print/image.h"

namespace bandjet::print::testing {

// Display P3: the P3 primaries, D65 white and the sRGB curve. padding adds a private tag of that
// many bytes (to spread the profile over several JPEG markers).
std::vector<uint8_t> DisplayP3Profile(size_t padding = 0);

// A CMYK printer made up for the tests, as an output profile: inks that darken the complementary
// sRGB primaries with a dot gain, and black generation of 60 % of the grey part.
std::vector<uint8_t> TestPrinterProfile();

// Square patches of size pixels, columns to a row, in the order given.
Picture8 PatchPicture(const std::vector<std::vector<uint8_t>>& colours, PixelKind kind, int32_t size, int columns);

}  // namespace bandjet::print::testing
