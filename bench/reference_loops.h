// The references the end-to-end benchmark measures the programs against, in this process: the
// zlib inflation of a PNG's image data (what any PNG reader must at least do), a plain scalar
// Floyd-Steinberg error diffusion over a raster's planes, and memcpy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::bench {

// The zlib stream of a PNG file (its IDAT chunks joined) and the size of the rows it inflates
// to; "" or the reason the file is not a PNG.
std::string ReadPngImageData(const std::string& path, std::vector<uint8_t>* zlibData, size_t* inflatedSize);

// Inflates the stream into out (sized by the caller); false when zlib fails.
bool InflateAll(const std::vector<uint8_t>& zlibData, std::vector<uint8_t>& out);

// Quantises every plane of a chunked 8-bit raster of channels values a pixel to levels levels
// with Floyd-Steinberg error diffusion, plane after plane, one row at a time; returns a sum of the
// levels so the work cannot be left out.
uint64_t FloydSteinberg(const uint8_t* raster, int width, int height, int channels, int levels);

}  // namespace bandjet::bench
