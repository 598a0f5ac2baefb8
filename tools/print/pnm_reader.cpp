// The PNM family read by hand: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM (P7) with the
// tuple types BLACKANDWHITE, GRAYSCALE, RGB, their _ALPHA forms, and CMYK.
#include <cstring>
#include <string>

#include "print/image.h"
#include "print/image_limits.h"

namespace bandjet::print {
namespace {

// Read position over the whole file, shared by the header and raster readers. The bytes are held
// by reference, so the vector must outlive the cursor. The position may run one past the end (see
// the ENDHDR case below), which is why atEnd compares with >= and not ==.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;

    bool atEnd() const { return at >= bytes.size(); }
    // Gives -1 at the end, a value no byte can have, so comparisons with characters simply fail
    // there and callers need no separate end test.
    int peek() const { return atEnd() ? -1 : bytes[at]; }
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and '#' comments (which run to the end of their line).
void SkipSeparators(Cursor& in) {
    while (!in.atEnd()) {
        const int c = in.peek();
        // The newline itself stays unread here; the next turn of the loop takes it as white space.
        if (c == '#') {
            while (!in.atEnd() && in.peek() != '\n') ++in.at;
        } else if (IsSpace(c)) {
            ++in.at;
        } else {
            return;
        }
    }
}

// An unsigned decimal number of the header or of an ASCII raster; -1 when there is none.
int64_t ReadNumber(Cursor& in) {
    SkipSeparators(in);
    if (in.atEnd() || in.peek() < '0' || in.peek() > '9') return -1;
    int64_t value = 0;
    while (!in.atEnd() && in.peek() >= '0' && in.peek() <= '9') {
        value = value * 10 + (in.peek() - '0');
        // The cap is tested after every digit, so the value cannot overflow however many digits
        // follow. It also keeps width times height at 10^18 or less, which fits the 64-bit product
        // in DecodePnm.
        if (value > 1'000'000'000) return -1;
        ++in.at;
    }
    return value;
}

// Fields start at -1, so a PAM header that leaves out a line is caught by the later checks for
// values below 1 or by the depth comparison in LayoutOfPam.
struct PnmHeader {
    int64_t width = -1, height = -1, depth = -1, maxval = -1;
    std::string tupleType;
};

// The PAM header: KEY VALUE lines up to ENDHDR.
std::string ReadPamHeader(Cursor& in, PnmHeader& header) {
    // Lines may come in any order, and a repeated numeric key overwrites the earlier value.
    // Returns an empty string on success, otherwise the error text.
    for (;;) {
        SkipSeparators(in);
        if (in.atEnd()) return "PAM header without ENDHDR";
        std::string key;
        while (!in.atEnd() && !IsSpace(in.peek())) key += static_cast<char>(in.bytes[in.at++]);
        if (key == "ENDHDR") {
            while (!in.atEnd() && in.peek() != '\n') ++in.at;
            // If the file stops right after ENDHDR this steps one past the end; DecodePnm then
            // counts zero bytes left instead of subtracting below zero.
            ++in.at;  // the raster starts after the header's last newline
            return {};
        }
        if (key == "TUPLTYPE") {
            while (!in.atEnd() && (in.peek() == ' ' || in.peek() == '\t')) ++in.at;
            // The value is taken to the end of its line, so inner spaces are kept and a '#' in it
            // does not start a comment.
            while (!in.atEnd() && in.peek() != '\n' && in.peek() != '\r') {
                header.tupleType += static_cast<char>(in.bytes[in.at++]);
            }
            while (!header.tupleType.empty() && IsSpace(header.tupleType.back())) {
                header.tupleType.pop_back();
            }
            continue;
        }
        // Maps the key to the field it fills, so one ReadNumber call and one error check serve all
        // four numeric lines.
        int64_t* field = key == "WIDTH"    ? &header.width
                         : key == "HEIGHT" ? &header.height
                         : key == "DEPTH"  ? &header.depth
                         : key == "MAXVAL" ? &header.maxval
                                           : nullptr;
        if (field == nullptr) return "unknown PAM header line '" + key + "'";
        *field = ReadNumber(in);
        if (*field < 0) return "PAM header line " + key + " without a number";
    }
}

// How the file's channels become the image: which kind, and whether the last channel is alpha.
struct Layout {
    PixelKind kind;
    bool alpha;
    bool bitmap;  // 1 = black (PBM) rather than a light value
};

// Turns tuple type and depth into a Layout. The match is exact, case included, and a known type
// with another depth is an error, so the channel loops can rely on the depth agreeing with the
// kind.
std::string LayoutOfPam(const PnmHeader& header, Layout& layout) {
    const std::string& t = header.tupleType;
    const int64_t d = header.depth;
    struct Known {
        const char* name;
        int depth;
        Layout layout;
    };
    // The bitmap flag is false even for BLACKANDWHITE, because in PAM a sample of 1 is white, the
    // reverse of PBM.
    static const Known kKnown[] = {
        {"BLACKANDWHITE", 1, {PixelKind::Grey, false, false}},
        {"GRAYSCALE", 1, {PixelKind::Grey, false, false}},
        {"RGB", 3, {PixelKind::Rgb, false, false}},
        {"BLACKANDWHITE_ALPHA", 2, {PixelKind::Grey, true, false}},
        {"GRAYSCALE_ALPHA", 2, {PixelKind::Grey, true, false}},
        {"RGB_ALPHA", 4, {PixelKind::Rgb, true, false}},
        {"CMYK", 4, {PixelKind::Cmyk, false, false}},
    };
    for (const Known& known : kKnown) {
        if (t == known.name) {
            if (d != known.depth) {
                return "PAM tuple type " + t + " needs DEPTH " + std::to_string(known.depth);
            }
            layout = known.layout;
            return {};
        }
    }
    if (!t.empty()) return "unsupported PAM tuple type '" + t + "'";
    // Without a tuple type the depth alone decides: 1 is grey, 2 grey with alpha, 3 RGB, 4 RGB
    // with alpha. Four-channel CMYK is therefore recognised only by its name.
    if (d < 1 || d > 4) return "PAM DEPTH " + std::to_string(d) + " without a tuple type";
    layout = {d <= 2 ? PixelKind::Grey : PixelKind::Rgb, d == 2 || d == 4, false};
    return {};
}

// Stretches 0..maxval to 0..65535, rounding to nearest by adding half the divisor: 1 of 2 gives
// (65535 + 1) / 2 = 32768. The caller must have ruled out a maxval of 0.
uint16_t Scale(uint32_t value, uint32_t maxval) {
    return static_cast<uint16_t>((value * 65535ull + maxval / 2) / maxval);
}

}  // namespace

// Reads the header, checks size and sample range, checks that the data can be there, and only then
// allocates and converts. Each failure returns with the error set and no picture.
ImageResult DecodePnm(const std::vector<uint8_t>& bytes) {
    ImageResult result;
    Cursor in{bytes};
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') {
        result.error = "not a PNM image";
        return result;
    }
    const int format = bytes[1] - '0';
    in.at = 2;
    PnmHeader header;
    Layout layout{PixelKind::Grey, false, false};
    if (format == 7) {
        result.error = ReadPamHeader(in, header);
        if (result.error.empty()) result.error = LayoutOfPam(header, layout);
        if (!result.error.empty()) return result;
    } else {
        header.width = ReadNumber(in);
        header.height = ReadNumber(in);
        const bool bitmap = format == 1 || format == 4;
        // PBM headers carry no maximum value; reading one here would swallow the first raster
        // digits.
        header.maxval = bitmap ? 1 : ReadNumber(in);
        header.depth = format == 3 || format == 6 ? 3 : 1;
        layout = {header.depth == 3 ? PixelKind::Rgb : PixelKind::Grey, false, bitmap};
        if (header.width < 0 || header.height < 0 || header.maxval < 0) {
            result.error = "PNM header is cut short or malformed";
            return result;
        }
        // Exactly one byte is consumed after the last number, since a binary raster may itself
        // begin with a byte that looks like white space.
        if (!IsSpace(in.peek())) {
            result.error = "PNM header not followed by white space";
            return result;
        }
        ++in.at;  // the single white space byte before a binary raster
    }
    // Testing for values below 1 first keeps a missing PAM field, still -1, from being cast to a
    // huge unsigned number in the product.
    if (header.width < 1 || header.height < 1 ||
        static_cast<uint64_t>(header.width) * header.height > kMaxImagePixels ||
        header.width > kMaxImageSide || header.height > kMaxImageSide) {
        result.error = "unsupported image size " + std::to_string(header.width) + " x " +
                       std::to_string(header.height);
        return result;
    }
    if (header.maxval < 1 || header.maxval > 65535) {
        result.error = "maximum sample value " + std::to_string(header.maxval) + " is outside 1 to 65535";
        return result;
    }
    const auto width = static_cast<int32_t>(header.width);
    const auto height = static_cast<int32_t>(header.height);
    const auto maxval = static_cast<uint32_t>(header.maxval);
    const int channels = static_cast<int>(header.depth);
    const int colourChannels = ChannelCount(layout.kind);
    const bool ascii = format <= 3;
    // Binary samples above 255 take two bytes, high byte first.
    const int sampleBytes = maxval > 255 ? 2 : 1;
    // Every sample takes at least one byte of the file (a binary one its full size, a bitmap row
    // its packed bytes), so a size the data cannot hold is refused before the image is allocated.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes. For ASCII this
    // is only a lower bound, so the loop below still has to detect data that runs out.
    const uint64_t needed = format == 4   ? static_cast<uint64_t>((width + 7) / 8) * height
                            : format == 1 ? pixels
                            : ascii       ? pixels * static_cast<uint64_t>(channels)
                                          : pixels * static_cast<uint64_t>(channels) * sampleBytes;
    const uint64_t left = in.at < bytes.size() ? bytes.size() - in.at : 0;
    if (needed > left) {
        result.error = "image data is cut short: " + std::to_string(width) + " x " + std::to_string(height) +
                       " needs at least " + std::to_string(needed) + " bytes, the file has " +
                       std::to_string(left) + " after its header";
        return result;
    }
    result.image = MakeImage(width, height, layout.kind);
    uint16_t* out = result.image.samples.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t value[4] = {};
            for (int c = 0; c < channels; ++c) {
                int64_t v;
                if (ascii) {
                    if (format == 1) {  // PBM digits need no separators between them
                        SkipSeparators(in);
                        v = in.peek() == '0' || in.peek() == '1' ? in.bytes[in.at++] - '0' : -1;
                    } else {
                        v = ReadNumber(in);
                    }
                } else if (format == 4) {
                    // The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted
                    // right by 5. The cursor stays at the row's start until the row is done.
                    const size_t at = in.at + static_cast<size_t>(x / 8);
                    v = at < bytes.size() ? (bytes[at] >> (7 - x % 8)) & 1 : -1;
                } else if (bytes.size() - in.at >= static_cast<size_t>(sampleBytes)) {
                    v = sampleBytes == 2 ? (bytes[in.at] << 8) | bytes[in.at + 1] : bytes[in.at];
                    in.at += sampleBytes;
                } else {
                    v = -1;
                }
                // A sample may fit its bytes and still exceed the maximum, such as 200 where
                // maxval is 100; it is refused so that Scale stays within 16 bits.
                if (v < 0 || v > maxval) {
                    result.error = v < 0 ? "image data is cut short or malformed at row " +
                                               std::to_string(y)
                                         : "sample above the maximum value at row " + std::to_string(y);
                    // Drops the rows already converted, so an error never comes with half a
                    // picture.
                    result.image = Image{};
                    return result;
                }
                value[c] = static_cast<uint32_t>(v);
            }
            if (layout.bitmap) {
                *out++ = value[0] ? 0 : 65535;  // PBM: 1 is black
                continue;
            }
            // Alpha is the last channel. Without it the coverage is 65535, and the blend below
            // then returns the scaled value unchanged, CMYK included.
            const uint32_t a = layout.alpha ? Scale(value[channels - 1], maxval) : 65535;
            // Blends onto white: black (0) at coverage 32768 becomes 32767. Only the colour
            // channels are written, so alpha never reaches the image.
            for (int c = 0; c < colourChannels; ++c) {
                const uint32_t v = Scale(value[c], maxval);
                *out++ = static_cast<uint16_t>((v * a + 65535u * (65535u - a) + 32767u) / 65535u);
            }
        }
        // Moves past the whole packed row, padding bits included, so the next row starts on a byte
        // boundary.
        if (format == 4) in.at += static_cast<size_t>((width + 7) / 8);
    }
    return result;
}

}  // namespace bandjet::print
