// Page checks and row conversion from CUPS raster to the line job.
#include "raster/raster_page.h"

#include <algorithm>
#include <cstring>

namespace bandjet::cups {
namespace {

// Value x of a line of values of the given size, most significant bits first; 16-bit values are
// in the machine's order (the raster reader swaps them).
uint32_t ValueAt(const uint8_t* line, uint32_t x, uint32_t bits) {
    switch (bits) {
        case 1: return (line[x >> 3] >> (7 - (x & 7))) & 1u;
        case 2: return (line[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
        case 4: return (line[x >> 1] >> (4 - 4 * (x & 1))) & 15u;
        case 8: return line[x];
        default: {
            uint16_t value;
            std::memcpy(&value, line + 2 * static_cast<size_t>(x), 2);
            return value;
        }
    }
}

uint64_t BytesFor(uint64_t values, uint32_t bits) { return (values * bits + 7) / 8; }

// Chunked CMYK at one bit holds two pixels in a byte, C M Y K C M Y K. Each byte's two bits of
// every channel, first pixel high, in that channel's byte of the word.
struct ChannelPairs {
    uint32_t value[256];
};

constexpr ChannelPairs MakeChannelPairs() {
    ChannelPairs table{};
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t pair = ((b >> (7 - c)) & 1u) << 1 | ((b >> (3 - c)) & 1u);
            table.value[b] |= pair << (8 * c);
        }
    }
    return table;
}

constexpr ChannelPairs kChannelPairs = MakeChannelPairs();

// The four channels of a chunked one-bit CMYK line as packed rows of width pixels each.
void SplitChunkedBits(const uint8_t* line, uint32_t width, uint8_t* const channels[4]) {
    const uint32_t lineBytes = (width + 1) / 2;
    const uint32_t* pairs = kChannelPairs.value;
    // Four line bytes make one byte of each channel; past the line's end they are blank.
    const uint32_t whole = lineBytes / 4;
    for (uint32_t j = 0; j < whole; ++j) {
        const uint8_t* in = line + 4 * j;
        const uint32_t word = uint32_t{pairs[in[0]]} << 6 | uint32_t{pairs[in[1]]} << 4 | uint32_t{pairs[in[2]]} << 2 |
                              pairs[in[3]];
        for (int c = 0; c < 4; ++c) channels[c][j] = static_cast<uint8_t>(word >> (8 * c));
    }
    if (4 * whole < lineBytes) {
        uint32_t word = 0;
        for (uint32_t at = 4 * whole; at < 4 * whole + 4; ++at) word = word << 2 | (at < lineBytes ? pairs[line[at]] : 0u);
        for (int c = 0; c < 4; ++c) channels[c][whole] = static_cast<uint8_t>(word >> (8 * c));
    }
}

// 0 or 255 when every byte of the row's line (or of each channel's line) holds that value,
// else -1.
int UniformByte(const RasterLayout& layout, const uint8_t* const lines[4]) {
    const uint32_t bits = layout.page.bitsPerColor;
    const bool chunked = layout.page.colorOrder == kOrderChunked;
    const uint64_t bytes = chunked ? BytesFor(uint64_t{layout.page.width} * static_cast<uint32_t>(layout.stride), bits)
                                   : BytesFor(layout.page.width, bits);
    const int lineCount = chunked ? 1 : layout.channels;
    const uint8_t first = lines[0][0];
    if (first != 0 && first != 0xff) return -1;
    // Every byte equals the first when the line equals itself moved on by one: memcmp's vector
    // loop instead of a byte at a time.
    for (int c = 0; c < lineCount; ++c) {
        const uint8_t* line = lines[c];
        if (line[0] != first || (bytes > 1 && std::memcmp(line, line + 1, static_cast<size_t>(bytes - 1)) != 0)) {
            return -1;
        }
    }
    return first;
}

std::string Refuse(int32_t pageNumber, const std::string& why) {
    return "page " + std::to_string(pageNumber) + ": " + why;
}

}  // namespace

int ChannelsOf(uint32_t colorSpace) {
    switch (colorSpace) {
        case kSpaceW: case kSpaceK: case kSpaceSW: return 1;
        case kSpaceRgb: case kSpaceSRgb: return 3;
        case kSpaceCmyk: return 4;
        default: return 0;
    }
}

std::string PlanPage(const PageDescription& page, const print::PrintMode& mode, int32_t pageNumber,
                     RasterLayout* layout, const char* widthHint) {
    RasterLayout out;
    out.page = page;
    out.channels = ChannelsOf(page.colorSpace);
    if (out.channels == 0) {
        return Refuse(pageNumber, "colour space " + std::to_string(page.colorSpace) +
                                      " is not one of W, RGB, K, CMYK, sW, sRGB (0, 1, 3, 6, 18, 19)");
    }
    const uint32_t bits = page.bitsPerColor;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return Refuse(pageNumber, "bits per colour " + std::to_string(bits) + " is not 1, 2, 4, 8 or 16");
    }
    if (page.colorOrder > kOrderPlanar) {
        return Refuse(pageNumber, "colour order " + std::to_string(page.colorOrder) +
                                      " is not chunked, banded or planar (0, 1, 2)");
    }
    if (page.width == 0 || page.height == 0 || page.width > kMaxRasterSide || page.height > kMaxRasterSide) {
        return Refuse(pageNumber, "a page of " + std::to_string(page.width) + " x " +
                                      std::to_string(page.height) + " pixels cannot be printed");
    }
    if (page.resolutionX == 0 || page.resolutionY == 0 || page.resolutionX > kMaxResolution ||
        page.resolutionY > kMaxResolution) {
        return Refuse(pageNumber, "resolution " + std::to_string(page.resolutionX) + " x " +
                                      std::to_string(page.resolutionY) + " dpi is outside 1 to " +
                                      std::to_string(kMaxResolution));
    }

    // What a line must hold: every value of the row, or one channel's in banded and planar order.
    uint64_t expected = 0;
    if (page.colorOrder == kOrderChunked) {
        const bool padded = out.channels == 3 && bits < 8 && page.bitsPerPixel == 4 * bits;
        out.stride = padded ? 4 : out.channels;
        if (page.bitsPerPixel != bits * static_cast<uint32_t>(out.stride)) {
            return Refuse(pageNumber, "bits per pixel " + std::to_string(page.bitsPerPixel) + " does not match " +
                                          std::to_string(out.channels) + " colours of " + std::to_string(bits) + " bits");
        }
        expected = BytesFor(uint64_t{page.width} * out.stride, bits);
        out.readsPerPage = page.height;
    } else {
        if (page.bitsPerPixel != bits) {
            return Refuse(pageNumber, "bits per pixel " + std::to_string(page.bitsPerPixel) +
                                          " must equal the bits per colour in banded and planar order");
        }
        const uint64_t channelBytes = BytesFor(page.width, bits);
        expected = page.colorOrder == kOrderBanded ? channelBytes * out.channels : channelBytes;
        out.readsPerPage = page.colorOrder == kOrderBanded ? page.height : page.height * out.channels;
    }
    if (page.bytesPerLine != expected) {
        return Refuse(pageNumber, "bytes per line " + std::to_string(page.bytesPerLine) + " does not match a width of " +
                                      std::to_string(page.width) + " pixels (" + std::to_string(expected) + " bytes)");
    }
    if (page.colorOrder == kOrderPlanar && uint64_t{page.bytesPerLine} * out.readsPerPage > kMaxPlanarPageBytes) {
        return Refuse(pageNumber, "a planar page of " + std::to_string(uint64_t{page.bytesPerLine} * out.readsPerPage) +
                                      " bytes is larger than the " + std::to_string(kMaxPlanarPageBytes) +
                                      " it may hold; print it chunked");
    }

    // The raster's place on the sheet: blank pixels for the left margin, blank lines for the top.
    const uint64_t offset = uint64_t{page.leftMargin} * page.resolutionX / 72;
    const uint64_t topLines = uint64_t{page.topMargin} * page.resolutionY / 72;
    if (offset > kMaxRasterSide || topLines > kMaxRasterSide) {
        return Refuse(pageNumber, "the raster's margins lie beyond any page");
    }
    out.offset = static_cast<int32_t>(offset);
    out.lineWidth = static_cast<int32_t>(offset + page.width);
    out.topLines = static_cast<int32_t>(topLines);
    out.pageHeight = static_cast<int32_t>(topLines + page.height);
    if (std::string error = print::CheckPageSize(mode, out.lineWidth, out.pageHeight, pageNumber, widthHint);
        !error.empty()) {
        return error;
    }

    switch (page.colorSpace) {
        case kSpaceK: out.kind = print::PixelKind::Grey; out.inkValues = true; break;
        case kSpaceW: case kSpaceSW: out.kind = print::PixelKind::Grey; break;
        case kSpaceRgb: case kSpaceSRgb: out.kind = print::PixelKind::Rgb; break;
        default: out.kind = print::PixelKind::Cmyk; break;
    }
    // Values go to the module untouched when each channel is one of the mode's planes at its own
    // levels: CMYK into C, M, Y and the black plane of colour modes 1 and 3, K into colour mode 2.
    const bool sameInks = (page.colorSpace == kSpaceCmyk && (mode.colorMode == 1 || mode.colorMode == 3)) ||
                          (page.colorSpace == kSpaceK && mode.colorMode == 2);
    out.passThrough = sameInks && mode.sourcePlanes == out.channels;
    for (int p = 0; out.passThrough && p < mode.sourcePlanes; ++p) {
        out.passThrough = mode.planes[p].bitsPerPixel == static_cast<int>(bits) &&
                          mode.planes[p].levelCount == (1 << bits);
    }
    *layout = out;
    return {};
}

void PrepareRows(const RasterLayout& layout, const print::PrintMode& mode, RowScratch& scratch) {
    const auto width = static_cast<size_t>(layout.lineWidth);
    if (layout.passThrough) {
        for (int p = 0; p < mode.sourcePlanes; ++p) scratch.levels[p].assign(width, 0);
        scratch.samples.clear();
        return;
    }
    // The margin stays paper white: full light, or no ink for CMYK.
    const uint16_t blank = layout.kind == print::PixelKind::Cmyk ? 0 : 65535;
    scratch.samples.assign(width * print::ChannelCount(layout.kind), blank);
    // Each value below 16 bits scaled to a 16-bit sample once, and turned from ink into light for K.
    const uint32_t bits = layout.page.bitsPerColor;
    scratch.sampleOf.clear();
    if (bits > 8) return;
    const uint32_t top = (1u << bits) - 1;
    for (uint32_t v = 0; v <= top; ++v) {
        const uint32_t sample = v * 65535u / top;
        scratch.sampleOf.push_back(static_cast<uint16_t>(layout.inkValues ? 65535u - sample : sample));
    }
}

std::string StartRasterPage(print::LineJob& job, const RasterLayout& layout, RowScratch& scratch) {
    PrepareRows(layout, job.options.mode, scratch);
    if (std::string error = print::StartLinePage(job, layout.lineWidth, layout.pageHeight); !error.empty()) {
        return error;
    }
    return print::SendBlankRows(job, layout.topLines);
}

void SplitLine(const RasterLayout& layout, const uint8_t* line, const uint8_t* lines[4]) {
    const size_t channelBytes = layout.page.colorOrder == kOrderBanded ? layout.page.bytesPerLine / layout.channels : 0;
    for (int c = 0; c < 4; ++c) lines[c] = line + channelBytes * static_cast<size_t>(c < layout.channels ? c : 0);
}

std::string SendRasterRow(print::LineJob& job, const RasterLayout& layout, const uint8_t* const lines[4],
                          RowScratch& scratch) {
    const uint32_t width = layout.page.width;
    const uint32_t bits = layout.page.bitsPerColor;
    const bool chunked = layout.page.colorOrder == kOrderChunked;
    // Padded RGB below eight bits puts its unused value first in each pixel (0RGB, 00RRGGBB).
    const uint32_t pad = static_cast<uint32_t>(layout.stride - layout.channels);
    const auto value = [&](uint32_t x, int c) {
        return chunked ? ValueAt(lines[0], x * layout.stride + pad + c, bits) : ValueAt(lines[c], x, bits);
    };
    // A channel that has its values side by side (one channel, or banded and planar order) is
    // already the plane's packed row; chunked CMYK at one bit is split into its channels' rows
    // eight pixels at a time, and deeper chunked CMYK is read value by value.
    if (layout.passThrough && (!chunked || layout.channels == 1)) {
        const uint8_t* rows[print::kMaxSourcePlanes] = {};
        for (int c = 0; c < layout.channels; ++c) rows[c] = lines[c];
        return print::SendPackedRow(job, rows, layout.offset);
    }
    if (layout.passThrough && bits == 1 && layout.channels == 4) {
        uint8_t* const split[4] = {scratch.levels[0].data(), scratch.levels[1].data(), scratch.levels[2].data(),
                                   scratch.levels[3].data()};
        SplitChunkedBits(lines[0], width, split);
        const uint8_t* rows[print::kMaxSourcePlanes] = {split[0], split[1], split[2], split[3]};
        return print::SendPackedRow(job, rows, layout.offset);
    }
    if (layout.passThrough) {
        const uint8_t* rows[print::kMaxSourcePlanes] = {};
        for (int c = 0; c < layout.channels; ++c) {
            uint8_t* levels = scratch.levels[c].data() + layout.offset;
            for (uint32_t x = 0; x < width; ++x) levels[x] = static_cast<uint8_t>(value(x, c));
            rows[c] = scratch.levels[c].data();
        }
        return print::SendLevelRow(job, rows);
    }
    const int channels = layout.channels;
    uint16_t* samples = scratch.samples.data() + static_cast<size_t>(layout.offset) * channels;
    // A line of one byte value throughout, 0 or 255 (paper white, or a solid), has every value the
    // lowest or the highest: its samples are one value, written without reading the line value by
    // value.
    if (const int uniform = UniformByte(layout, lines); uniform >= 0) {
        const uint32_t top = bits == 16 ? 65535u : (1u << bits) - 1;
        const uint32_t v = uniform == 0 ? 0 : top;
        uint16_t sample = 0;
        if (bits == 16) {
            sample = static_cast<uint16_t>(layout.inkValues ? 65535u - v : v);
        } else {
            sample = scratch.sampleOf[v];
        }
        std::fill_n(samples, static_cast<size_t>(width) * channels, sample);
        return print::SendImageRow(job, layout.kind, scratch.samples.data());
    }
    if (bits == 16) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                uint32_t v = value(x, c);
                if (layout.inkValues) v = 65535u - v;
                samples[static_cast<size_t>(x) * channels + c] = static_cast<uint16_t>(v);
            }
        }
    } else if (bits == 8 && (!chunked || layout.stride == channels)) {
        // Eight bits: each value widened by 257 (and turned over for ink values), in loops the
        // compiler vectorises, one over the line for chunked order, one per channel otherwise.
        const uint16_t flip = layout.inkValues ? 65535 : 0;
        if (chunked) {
            const size_t count = static_cast<size_t>(width) * channels;
            for (size_t i = 0; i < count; ++i) samples[i] = static_cast<uint16_t>(flip ^ (lines[0][i] * 257u));
        } else {
            for (int c = 0; c < channels; ++c) {
                for (uint32_t x = 0; x < width; ++x) {
                    samples[static_cast<size_t>(x) * channels + c] = static_cast<uint16_t>(flip ^ (lines[c][x] * 257u));
                }
            }
        }
    } else {
        const uint16_t* sampleOf = scratch.sampleOf.data();
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(x) * channels + c] = sampleOf[value(x, c)];
        }
    }
    return print::SendImageRow(job, layout.kind, scratch.samples.data());
}

}  // namespace bandjet::cups
