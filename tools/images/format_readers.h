// What each format's reader offers the image source: the next page's header, then its rows.
// Messages do not name the file; the source adds that.
#pragma once

#include <cstdint>
#include <string>

#include "images/image_source.h"

namespace bandjet::images {

std::string StartPngPage(ImageSource& source, bool* more);
std::string ReadPngRow(ImageSource& source, uint16_t* samples);

std::string StartPnmPage(ImageSource& source, bool* more);
std::string ReadPnmRow(ImageSource& source, uint16_t* samples);

std::string StartJpegPage(ImageSource& source, bool* more);
std::string ReadJpegRow(ImageSource& source, uint16_t* samples);

std::string StartTiffPage(ImageSource& source, bool* more);
std::string ReadTiffRow(ImageSource& source, uint16_t* samples);

std::string StartDrawnPage(ImageSource& source, bool* more);
std::string ReadDrawnRow(ImageSource& source, uint16_t* samples);

// Why a page of this size is refused before it is read, naming the limit, or "".
std::string CheckImageSize(int64_t width, int64_t height);

// Light value v seen through coverage a onto white paper (16-bit both).
inline uint16_t OverWhite(uint32_t v, uint32_t a) {
    return static_cast<uint16_t>((v * a + 65535u * (65535u - a) + 32767u) / 65535u);
}

}  // namespace bandjet::images
