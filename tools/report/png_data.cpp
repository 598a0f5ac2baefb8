/*
 * Turns rows drawn on demand into a PNG, as base64 text in a file or as bytes in memory. Encode
 * draws the picture twice: the first pass gathers its colours into a palette, the second writes
 * palette indices, or the rows as they are when there are too many colours. Both passes must draw
 * the same rows, since the bit depth and the colour table are fixed between them. The output side
 * is a callback, so the file and memory variants share everything but their sink.
 */
#include "report/png_data.h"

#include <algorithm>

#include "render/png_writer.h"

namespace bandjet::report {

namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A halftoned page holds few distinct colours: up to 256 of them go into a palette, packed at
// the fewest bits per pixel that index them, which makes the PNG several times smaller.
struct Palette {
    std::vector<uint32_t> colours;  // 0xRRGGBB, in order of first appearance
    // Needs 4096 entries set to -1 before the first lookup, as -1 marks an empty slot.
    std::vector<int16_t> slot;      // index of a colour, looked up by a small hash of it
    bool full = false;              // more than 256 colours: none is used
    int bits = 8;
};

// Grey is spread over the three bytes, so 0x80 becomes 0x808080 and both kinds of picture share
// one palette format.
uint32_t ColourAt(const uint8_t* row, int channels, size_t x) {
    const uint8_t* p = row + x * static_cast<size_t>(channels);
    return channels == 3 ? uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2] : uint32_t{p[0]} * 0x010101u;
}

// The index of a colour: open addressing over 4096 slots holds 256 colours easily, and an empty
// slot means a colour not seen before, which is added. -1 when the palette is full.
int IndexOf(Palette& palette, uint32_t colour) {
    // The shift keeps the top 12 bits of the 32-bit product, a slot from 0 to 4095. At most 256
    // slots are ever taken, so the probing below is sure to meet the colour or an empty slot.
    size_t h = (colour * 2654435761u) >> 20;
    while (palette.slot[h] >= 0 && palette.colours[static_cast<size_t>(palette.slot[h])] != colour) h = (h + 1) & 4095;
    if (palette.slot[h] < 0) {
        if (palette.colours.size() == 256) return -1;
        palette.colours.push_back(colour);
        palette.slot[h] = static_cast<int16_t>(palette.colours.size() - 1);
    }
    return palette.slot[h];
}

struct Collecting {
    Palette* palette;
    int width;
    int channels;
};

// Stops looking at pixels once the palette is full but still returns true: false would tell the
// drawing side to stop, and Encode would report a failure.
bool CollectRow(void* context, const uint8_t* row) {
    auto& c = *static_cast<Collecting*>(context);
    for (size_t x = 0; x < static_cast<size_t>(c.width) && !c.palette->full; ++x) {
        c.palette->full = IndexOf(*c.palette, ColourAt(row, c.channels, x)) < 0;
    }
    return true;
}

struct Writing {
    render::PngRowWriter* png;
    Palette* palette;  // null: rows as they are
    int width;
    int channels;
    std::vector<uint8_t> packed;
};

// Packs pixels from the high bits down, as PNG wants. With 2 bits per pixel, the second pixel of a
// byte has shift 8 - 2 * 2 = 4, so index 3 adds 0x30.
bool WriteRow(void* context, const uint8_t* row) {
    auto& w = *static_cast<Writing*>(context);
    if (w.palette == nullptr) return render::WritePngRow(*w.png, row);
    const int bits = w.palette->bits;
    const int perByte = 8 / bits;
    // Indices are ORed in, so bits left from the previous row would mix with this one's.
    std::fill(w.packed.begin(), w.packed.end(), 0);
    for (size_t x = 0; x < static_cast<size_t>(w.width); ++x) {
        const int shift = 8 - bits * (static_cast<int>(x % perByte) + 1);
        const int index = IndexOf(*w.palette, ColourAt(row, w.channels, x));
        w.packed[x / perByte] |= static_cast<uint8_t>(index << shift);
    }
    return render::WritePngRow(*w.png, w.packed.data());
}

// Finds the picture's colours, then draws it again into the writer; the sink decides where the
// bytes go.
std::string Encode(const PictureRows& picture, render::PngBytesSink sink, void* context) {
    if (picture.width <= 0 || picture.height <= 0 || (picture.channels != 1 && picture.channels != 3)) {
        return "the image has no pixels";
    }
    Palette palette;
    palette.slot.assign(4096, -1);
    Collecting collecting{&palette, picture.width, picture.channels};
    if (!picture.draw(picture.context, {&collecting, CollectRow})) return "the picture could not be drawn";
    std::vector<uint8_t> colours;
    render::PngForm form;
    form.channels = picture.channels;
    form.fast = false;
    if (!palette.full) {
        const size_t count = palette.colours.size();
        // PNG palettes allow 1, 2, 4 or 8 bits, so 3 colours take 2 bits and 5 colours already
        // take 4.
        palette.bits = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
        for (uint32_t c : palette.colours) {
            colours.push_back(static_cast<uint8_t>(c >> 16));
            colours.push_back(static_cast<uint8_t>(c >> 8));
            colours.push_back(static_cast<uint8_t>(c));
        }
        form.bits = palette.bits;
        // The form only points at the table, so the vector is declared outside this block to live
        // until the PNG is finished.
        form.colours = colours.data();
        form.colourCount = static_cast<int>(count);
    }
    render::PngRowWriter png;
    Writing writing{&png, palette.full ? nullptr : &palette, picture.width, picture.channels, {}};
    // Rounded up to whole bytes: 10 pixels of 2 bits are 20 bits, hence 3 bytes.
    if (!palette.full) writing.packed.resize((static_cast<size_t>(picture.width) * palette.bits + 7) / 8);
    // The chain ends at the first step that fails. If the drawing itself fails, png.error can be
    // empty, which is why two messages are told apart below.
    bool ok = render::StartPng(png, sink, context, picture.width, picture.height, form) &&
              picture.draw(picture.context, {&writing, WriteRow}) && render::FinishPng(png);
    if (ok) return {};
    render::AbandonPng(png);
    return png.error.empty() ? "the picture could not be drawn" : "libpng could not write the image: " + png.error;
}

// Base64 of the bytes as they come, three at a time.
struct Base64 {
    std::FILE* out;
    // Bytes waiting for a full group, kept from one sink call to the next: pieces of 4 and 5 bytes
    // give three groups with no padding between them.
    uint8_t carry[3] = {};
    int carried = 0;
};

// Takes 1 to 3 bytes; count + 1 digits carry data and the rest is padding. The single byte 0x4D
// gives the values 19 and 16, so TQ==.
void PutGroup(std::FILE* out, const uint8_t* bytes, int count) {
    const uint32_t group = uint32_t{bytes[0]} << 16 | (count > 1 ? uint32_t{bytes[1]} << 8 : 0) | (count > 2 ? bytes[2] : 0);
    char text[4];
    for (int i = 0; i < 4; ++i) text[i] = i <= count ? kDigits[(group >> (18 - 6 * i)) & 63] : '=';
    std::fwrite(text, 1, 4, out);
}

void Base64Bytes(void* context, const uint8_t* bytes, size_t size) {
    auto& b = *static_cast<Base64*>(context);
    for (size_t i = 0; i < size; ++i) {
        b.carry[b.carried++] = bytes[i];
        if (b.carried == 3) {
            PutGroup(b.out, b.carry, 3);
            b.carried = 0;
        }
    }
}

void AppendBytes(void* context, const uint8_t* bytes, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + size);
}

bool DrawImage(const void* context, render::RowSink sink) {
    const auto& image = *static_cast<const render::Image*>(context);
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
    for (int y = 0; y < image.height; ++y) {
        if (!sink.row(sink.context, image.pixels.data() + rowBytes * static_cast<size_t>(y))) return false;
    }
    return true;
}

}  // namespace

std::string WritePngDataUrl(std::FILE* out, const PictureRows& picture) {
    std::fputs("data:image/png;base64,", out);
    Base64 base64{out};
    if (std::string error = Encode(picture, Base64Bytes, &base64); !error.empty()) return error;
    // The last one or two bytes can be padded only now, when the PNG is complete; padding earlier
    // would end the base64 text too soon.
    if (base64.carried > 0) PutGroup(out, base64.carry, base64.carried);
    return {};
}

std::string EncodePng(const render::Image& image, std::vector<uint8_t>* out) {
    out->clear();
    PictureRows picture{image.width, image.height, image.channels, &image, DrawImage};
    if (image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(std::max(image.height, 0)) *
                                  static_cast<size_t>(std::max(image.channels, 0))) {
        // A buffer shorter than its dimensions claim is turned into an empty picture, which Encode
        // refuses before DrawImage reads a row.
        picture.width = 0;
    }
    std::string error = Encode(picture, AppendBytes, out);
    // Drops a partly written PNG, so the vector holds either a whole picture or nothing.
    if (!error.empty()) out->clear();
    return error;
}

// Reserves four characters per group begun, so 4 bytes take 8. The loop handles whole groups; one
// byte left over ends in two padding signs, two bytes in one.
std::string PngDataUrl(const std::vector<uint8_t>& png) {
    std::string url = "data:image/png;base64,";
    url.reserve(url.size() + (png.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= png.size(); i += 3) {
        const uint32_t group = uint32_t{png[i]} << 16 | uint32_t{png[i + 1]} << 8 | png[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) url += kDigits[(group >> shift) & 63];
    }
    if (const size_t left = png.size() - i; left > 0) {
        const uint32_t group = uint32_t{png[i]} << 16 | (left == 2 ? uint32_t{png[i + 1]} << 8 : 0);
        url += kDigits[(group >> 18) & 63];
        url += kDigits[(group >> 12) & 63];
        url += left == 2 ? kDigits[(group >> 6) & 63] : '=';
        url += '=';
    }
    return url;
}

}  // namespace bandjet::report
