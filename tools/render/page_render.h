// Turning a decoded page back into a picture: the inks composited to RGB, or one plane as grey.
// A row is drawn from each plane's line of it, so a page can be drawn whole or a band at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/stream_decoder.h"
#include "print/image_limits.h"

namespace bandjet::render {

// The largest picture the renderer makes: a page's pixels, each three bytes in the composite.
inline constexpr uint64_t kMaxRenderPixels = print::kMaxImagePixels;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 1;  // 1 grey, 3 RGB
    std::vector<uint8_t> pixels;  // rows top to bottom, no padding
};

// Levels of each plane, by plane number, when the print mode is known: a value of levels - 1 is
// full ink. Planes without an entry (or with fewer than 2 levels) use the full range of their bits.
using LevelCounts = std::vector<int>;

// How each pixel value of each plane shows, worked out once a page. In the composite, white paper
// takes every plane's ink: C takes red away, M green, Y blue, K and k all three; a pixel's level
// is the share of its ink, so levels show as tone. In colour mode 5 the two planes of each ink are
// read back to the source level their pair of codes stands for. A single plane shows its ink dark
// on white.
struct RowRenderer {
    int width = 0;        // pixels of a line
    int bits = 1;         // per pixel of every plane
    int planeCount = 0;
    int plane = -1;       // the plane drawn alone, or -1 for the composite
    int channels = 3;
    bool pairs = false;   // colour mode 5: planes i and i + 4 read as one ink
    uint8_t letters[decode::kMaxPlanes] = {};
    // What is left of the light under each value: by plane (pairs: by ink, a then b), 1 - tone.
    std::vector<double> left[decode::kMaxPlanes];
    // The colour of every combination of values, when all planes' bits fit in kKeyBits; the
    // value of plane p sits at bit p * bits of the key.
    std::vector<uint8_t> keyed;
    std::vector<uint8_t> grey;  // one plane: the shade of each value
};

inline constexpr int kKeyBits = 16;

// A renderer for lines of `width` pixels at `bits` per pixel of the planes named by letters, in
// the colour mode's plane order; plane -1 draws the composite.
RowRenderer MakeRowRenderer(int width, int bits, int planeCount, const uint8_t* letters, int colorMode,
                            const LevelCounts& levels, int plane);
RowRenderer MakeRowRenderer(const decode::DecodedPage& page, int colorMode, const LevelCounts& levels, int plane);

// Draws one row: planeRows[p] is plane p's line, (width * bits + 7) / 8 bytes; out takes width x
// channels bytes.
void RenderRow(const RowRenderer& renderer, const uint8_t* const planeRows[], uint8_t* out);

// The whole page, rendered row by row.
Image CompositePage(const decode::DecodedPage& page, int colorMode, const LevelCounts& levels = {});

// One plane, ink dark on white, its levels as tone.
Image PlaneImage(const decode::DecodedPage& page, int colorMode, size_t plane, const LevelCounts& levels = {});

// Writes the image as PNG; "-" writes to standard output. Returns the reason it could not, or "".
std::string WritePng(const Image& image, const std::string& path);

}  // namespace bandjet::render
