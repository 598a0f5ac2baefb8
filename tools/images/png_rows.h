// The image data of a plain PNG (not interlaced, 8 or 16 bits of grey, grey and alpha, RGB or
// RGBA, no transparency chunk) read without libpng's row loop, once libpng has read everything
// before it: the IDAT chunks' framing and CRCs checked here, their bytes inflated by zlib, and each
// row unfiltered. Inflating is most of a PNG's cost and cannot be split, so with read-ahead it runs
// on a thread of its own, a bounded ring of rows ahead of the caller, who unfilters: a reader of
// zlib's speed instead of zlib's and the filters' together. The rows are libpng's, byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "images/byte_input.h"

namespace bandjet::images {

// Where the chunk framing stands in the bytes libpng has taken: fed every byte it reads, so that
// after its header pass the image data is known to start exactly here (no byte of it taken).
struct PngFraming {
    enum class Phase { Signature, Header, Data, Crc };
    Phase phase = Phase::Signature;
    uint32_t need = 8;    // bytes left of the phase
    uint8_t header[8] = {};
    uint32_t length = 0;  // of the chunk under way
    uint32_t type = 0;
};

void FollowPngBytes(PngFraming& framing, const uint8_t* bytes, size_t count);

// Whether the bytes taken end right after the header of an IDAT chunk with data in it.
bool AtImageData(const PngFraming& framing);

struct PngRows;

// The row layout: width pixels of bytesPerPixel bytes, height rows. Starts reading the image data
// from input, which only the reader touches from now on; readAhead puts the inflating on its own
// thread. Null when nothing could be started (out of memory, no thread): the caller reads on with
// libpng.
PngRows* StartPngRows(ByteInput& input, const PngFraming& framing, uint32_t width, uint32_t height,
                      uint32_t bytesPerPixel, bool readAhead);

// The next unfiltered row, valid until the next call; null with *error set (libpng's wording).
const uint8_t* NextPngRow(PngRows* rows, std::string* error);

// Stops the thread, if any, and frees everything.
void EndPngRows(PngRows* rows);

}  // namespace bandjet::images
