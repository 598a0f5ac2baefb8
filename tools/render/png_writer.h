// Writing a PNG a row at a time with libpng's fast settings (a low compression level and one
// fixed filter): a preview of many pages never has to be one picture in memory.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace bandjet::render {

// zlib level and row filter: about as small as the defaults on rendered pages, several times faster.
inline constexpr int kPngCompressionLevel = 2;
inline constexpr int kPngFilter = PNG_FILTER_SUB;

// Where a picture's bytes go when they do not go to a file.
using PngBytesSink = void (*)(void* context, const uint8_t* bytes, size_t size);

// A picture's form beyond its size: 8-bit grey or RGB by default, or palette indices of `bits`
// each (1, 2, 4 or 8) into `colours` RGB triples. `fast` takes the fast settings above, else
// libpng's defaults, which are smaller and slower.
struct PngForm {
    int channels = 3;
    int bits = 8;
    const uint8_t* colours = nullptr;  // RGB triples of a palette, or null
    int colourCount = 0;
    bool fast = true;
};

struct PngRowWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    PngBytesSink sink = nullptr;  // instead of a file
    void* sinkContext = nullptr;
    std::string path;  // "-" for standard output; empty for a file opened by the caller
    std::string error;
    int32_t rowsLeft = 0;
};

// Creates the file ("-" is standard output) and writes the header of a width x height picture of
// 1 (grey) or 3 (RGB) channels. False with writer.error set.
bool StartPng(PngRowWriter& writer, const std::string& path, int32_t width, int32_t height, int channels);

// The same into a file the caller opened and closes.
bool StartPng(PngRowWriter& writer, std::FILE* file, int32_t width, int32_t height, int channels);

// The same into a sink of bytes, in the form given.
bool StartPng(PngRowWriter& writer, PngBytesSink sink, void* context, int32_t width, int32_t height, const PngForm& form);

// One row of width x channels bytes (palette pictures: the packed indices of the row).
bool WritePngRow(PngRowWriter& writer, const uint8_t* row);

// Writes the end of the picture, flushes it and closes a file it opened; false with writer.error set.
bool FinishPng(PngRowWriter& writer);

// Closes and removes a picture not finished, when it opened the file itself.
void AbandonPng(PngRowWriter& writer);

}  // namespace bandjet::render
