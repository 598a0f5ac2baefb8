// The PNM family read by hand, a row at a time: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM
// (P7) with the tuple types BLACKANDWHITE, GRAYSCALE, RGB, their _ALPHA forms, and CMYK. Images
// follow each other in one stream, each a page; anything after the last that is not an image is
// an error.
#include <string>
#include <vector>

#include "images/format_readers.h"

namespace bandjet::images {

// How the file's channels become the image: which kind, and whether the last channel is alpha.
struct PnmReader {
    int format = 0;  // the digit after 'P'
    int channels = 1;
    uint32_t maxval = 1;
    bool alpha = false;
    bool bitmap = false;  // 1 = black (PBM) rather than a light value
    std::vector<uint16_t> scaled;  // each sample value 0 to maxval on the 16-bit scale
};

void DestroyReader(PnmReader* reader) { delete reader; }

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and '#' comments (which run to the end of their line).
void SkipSeparators(ByteInput& in) {
    for (int c = PeekByte(in); c >= 0; c = PeekByte(in)) {
        if (c == '#') {
            while (PeekByte(in) >= 0 && PeekByte(in) != '\n') TakeByte(in);
        } else if (IsSpace(c)) {
            TakeByte(in);
        } else {
            return;
        }
    }
}

// An unsigned decimal number of the header or of an ASCII raster; -1 when there is none.
int64_t ReadNumber(ByteInput& in) {
    SkipSeparators(in);
    int c = PeekByte(in);
    if (c < '0' || c > '9') return -1;
    int64_t value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > 1'000'000'000) return -1;
        TakeByte(in);
        c = PeekByte(in);
    }
    return value;
}

struct PnmHeader {
    int64_t width = -1, height = -1, depth = -1, maxval = -1;
    std::string tupleType;
};

// A PAM header word or value: bytes up to white space, at most a line's worth.
std::string ReadWord(ByteInput& in) {
    std::string word;
    while (PeekByte(in) >= 0 && !IsSpace(PeekByte(in)) && word.size() < 256) word += static_cast<char>(TakeByte(in));
    return word;
}

// The PAM header: KEY VALUE lines up to ENDHDR.
std::string ReadPamHeader(ByteInput& in, PnmHeader& header) {
    for (;;) {
        SkipSeparators(in);
        if (PeekByte(in) < 0) return "PAM header without ENDHDR";
        const std::string key = ReadWord(in);
        if (key == "ENDHDR") {
            while (PeekByte(in) >= 0 && PeekByte(in) != '\n') TakeByte(in);
            TakeByte(in);  // the raster starts after the header's last newline
            return {};
        }
        if (key == "TUPLTYPE") {
            while (PeekByte(in) == ' ' || PeekByte(in) == '\t') TakeByte(in);
            while (PeekByte(in) >= 0 && PeekByte(in) != '\n' && PeekByte(in) != '\r' && header.tupleType.size() < 256) {
                header.tupleType += static_cast<char>(TakeByte(in));
            }
            while (!header.tupleType.empty() && IsSpace(header.tupleType.back())) header.tupleType.pop_back();
            continue;
        }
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

std::string LayoutOfPam(const PnmHeader& header, PnmReader& reader, print::PixelKind& kind) {
    const std::string& t = header.tupleType;
    const int64_t d = header.depth;
    struct Known {
        const char* name;
        int depth;
        print::PixelKind kind;
        bool alpha;
    };
    static const Known kKnown[] = {
        {"BLACKANDWHITE", 1, print::PixelKind::Grey, false},
        {"GRAYSCALE", 1, print::PixelKind::Grey, false},
        {"RGB", 3, print::PixelKind::Rgb, false},
        {"BLACKANDWHITE_ALPHA", 2, print::PixelKind::Grey, true},
        {"GRAYSCALE_ALPHA", 2, print::PixelKind::Grey, true},
        {"RGB_ALPHA", 4, print::PixelKind::Rgb, true},
        {"CMYK", 4, print::PixelKind::Cmyk, false},
    };
    for (const Known& known : kKnown) {
        if (t != known.name) continue;
        if (d != known.depth) return "PAM tuple type " + t + " needs DEPTH " + std::to_string(known.depth);
        kind = known.kind;
        reader.alpha = known.alpha;
        return {};
    }
    if (!t.empty()) return "unsupported PAM tuple type '" + t + "'";
    if (d < 1 || d > 4) return "PAM DEPTH " + std::to_string(d) + " without a tuple type";
    kind = d <= 2 ? print::PixelKind::Grey : print::PixelKind::Rgb;
    reader.alpha = d == 2 || d == 4;
    return {};
}

uint16_t Scale(uint32_t value, uint32_t maxval) {
    return static_cast<uint16_t>((value * 65535ull + maxval / 2) / maxval);
}

}  // namespace

std::string StartPnmPage(ImageSource& source, bool* more) {
    *more = false;
    ByteInput& in = source.input;
    if (source.pages > 0) {
        // Another image may follow, after white space; anything else is not a page.
        while (IsSpace(PeekByte(in))) TakeByte(in);
        if (PeekByte(in) < 0) return in.error != 0 ? std::string("read error after the last image") : std::string();
        const uint64_t at = InputPosition(in);
        const int first = TakeByte(in);
        const int second = PeekByte(in);
        if (first != 'P' || second < '1' || second > '7') {
            source.finished = true;
            return "bytes after image " + std::to_string(source.pages) + " (from offset " + std::to_string(at) +
                   ") are not another PNM image";
        }
    } else if (TakeByte(in) != 'P' || PeekByte(in) < '1' || PeekByte(in) > '7') {
        return "not a PNM image";
    }
    if (!source.pnm) source.pnm.reset(new PnmReader);
    PnmReader& reader = *source.pnm;
    reader = PnmReader{};
    reader.format = TakeByte(in) - '0';
    PnmHeader header;
    print::PixelKind kind = print::PixelKind::Grey;
    if (reader.format == 7) {
        if (std::string error = ReadPamHeader(in, header); !error.empty()) return error;
        if (std::string error = LayoutOfPam(header, reader, kind); !error.empty()) return error;
    } else {
        header.width = ReadNumber(in);
        header.height = ReadNumber(in);
        reader.bitmap = reader.format == 1 || reader.format == 4;
        header.maxval = reader.bitmap ? 1 : ReadNumber(in);
        header.depth = reader.format == 3 || reader.format == 6 ? 3 : 1;
        kind = header.depth == 3 ? print::PixelKind::Rgb : print::PixelKind::Grey;
        if (header.width < 0 || header.height < 0 || header.maxval < 0) return "PNM header is cut short or malformed";
        if (!IsSpace(PeekByte(in))) return "PNM header not followed by white space";
        TakeByte(in);  // the single white space byte before a binary raster
    }
    if (header.width < 1 || header.height < 1) {
        return "unsupported image size " + std::to_string(header.width) + " x " + std::to_string(header.height);
    }
    if (std::string error = CheckImageSize(header.width, header.height); !error.empty()) return error;
    if (header.maxval < 1 || header.maxval > 65535) {
        return "maximum sample value " + std::to_string(header.maxval) + " is outside 1 to 65535";
    }
    reader.maxval = static_cast<uint32_t>(header.maxval);
    reader.channels = static_cast<int>(header.depth);
    // Every sample takes at least one byte of the file (a binary one its full size, a bitmap row
    // its packed bytes), so where the input's size is known a size it cannot hold is refused
    // before any row is read.
    const uint64_t pixels = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    const uint64_t channels = static_cast<uint64_t>(reader.channels);
    const uint64_t needed = reader.format == 4   ? static_cast<uint64_t>((header.width + 7) / 8) * header.height
                            : reader.format == 1 ? pixels
                            : reader.format <= 3 ? pixels * channels
                                                 : pixels * channels * (reader.maxval > 255 ? 2 : 1);
    if (const int64_t left = BytesLeft(in); left >= 0 && needed > static_cast<uint64_t>(left)) {
        return "image data is cut short: " + std::to_string(header.width) + " x " + std::to_string(header.height) +
               " needs at least " + std::to_string(needed) + " bytes, the file has " + std::to_string(left) +
               " after its header";
    }
    // Each sample value's place on the 16-bit scale, worked out once for the page.
    if (!reader.bitmap) {
        reader.scaled.resize(reader.maxval + 1);
        for (uint32_t v = 0; v <= reader.maxval; ++v) reader.scaled[v] = Scale(v, reader.maxval);
    }
    source.page.width = static_cast<int32_t>(header.width);
    source.page.height = static_cast<int32_t>(header.height);
    source.page.kind = kind;
    *more = true;
    return {};
}

std::string ReadPnmRow(ImageSource& source, uint16_t* samples) {
    const PnmReader& reader = *source.pnm;
    ByteInput& in = source.input;
    const int32_t width = source.page.width;
    const int32_t y = source.rowsRead;
    const int format = reader.format;
    const bool ascii = format <= 3;
    const uint32_t maxval = reader.maxval;
    const bool wide = maxval > 255;
    const int channels = reader.channels;
    const int colourChannels = print::ChannelCount(source.page.kind);
    const uint16_t* scaled = reader.scaled.data();  // indexed only by values checked against maxval
    int bits = 0;     // P4: the byte being taken apart, and its bits left
    int bitsLeft = 0;
    for (int32_t x = 0; x < width; ++x) {
        uint32_t value[4] = {};
        for (int c = 0; c < channels; ++c) {
            int64_t v;
            if (format == 1) {  // PBM digits need no separators between them
                SkipSeparators(in);
                v = PeekByte(in) == '0' || PeekByte(in) == '1' ? TakeByte(in) - '0' : -1;
            } else if (ascii) {
                v = ReadNumber(in);
            } else if (format == 4) {
                if (bitsLeft == 0) {
                    bits = TakeByte(in);
                    bitsLeft = 8;
                }
                v = bits < 0 ? -1 : (bits >> --bitsLeft) & 1;
            } else {
                const int high = TakeByte(in);
                const int low = wide && high >= 0 ? TakeByte(in) : 0;
                v = high < 0 || low < 0 ? -1 : wide ? (high << 8) | low : high;
            }
            if (v < 0) return "image data is cut short or malformed at row " + std::to_string(y);
            if (v > maxval) return "sample above the maximum value at row " + std::to_string(y);
            value[c] = static_cast<uint32_t>(v);
        }
        if (reader.bitmap) {
            *samples++ = value[0] ? 0 : 65535;  // PBM: 1 is black
            continue;
        }
        if (reader.alpha) {
            const uint32_t a = scaled[value[channels - 1]];
            for (int c = 0; c < colourChannels; ++c) *samples++ = OverWhite(scaled[value[c]], a);
        } else {
            for (int c = 0; c < colourChannels; ++c) *samples++ = scaled[value[c]];
        }
    }
    return {};
}

}  // namespace bandjet::images
