// Packing levels at 1, 2 or 4 bits per pixel and finding the inked window, sixteen pixels a step.
#include "print/raster_packing.h"

#include <cstring>

#include "print/packing_kernels.h"

namespace bandjet::print {
namespace {

template <int Bits>
void PackGroups(const uint8_t* levels, int32_t groups, uint8_t* packed) {
    constexpr uint8_t kMask = (1u << Bits) - 1u;
    for (int32_t g = 0; g < groups; ++g) {
        const uint8_t* in = levels + static_cast<size_t>(g) * kGroupPixels;
        uint8_t* out = packed + static_cast<size_t>(g) * 2 * Bits;
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        PackGroupSse2<Bits>(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(kMask))), out);
#else
        uint8_t masked[kGroupPixels];
        for (int i = 0; i < kGroupPixels; ++i) masked[i] = in[i] & kMask;
        PackGroupPlain<Bits>(masked, out);
#endif
    }
}

}  // namespace

void PackLevels(const uint8_t* levels, int32_t width, int bitsPerPixel, uint8_t* packed) {
    // Whole groups first, then the pixels left over, byte by byte.
    const int32_t groups = width / kGroupPixels;
    switch (bitsPerPixel) {
        case 1: PackGroups<1>(levels, groups, packed); break;
        case 2: PackGroups<2>(levels, groups, packed); break;
        default: PackGroups<4>(levels, groups, packed); break;
    }
    const int perByte = 8 / bitsPerPixel;
    const auto mask = static_cast<unsigned>((1 << bitsPerPixel) - 1);
    for (int32_t x = groups * kGroupPixels; x < width; x += perByte) {
        unsigned byte = 0;
        for (int i = 0; i < perByte; ++i) {
            const unsigned level = x + i < width ? levels[x + i] & mask : 0u;
            byte = (byte << bitsPerPixel) | level;
        }
        packed[x / perByte] = static_cast<uint8_t>(byte);
    }
}

bool FindInkWindow(const uint8_t* levels, int32_t width, int32_t* left, int32_t* right) {
    const int32_t first = FirstNonZeroByte(levels, 0, width);
    if (first == width) {
        *left = width;
        *right = 0;
        return false;
    }
    *left = first;
    *right = width - 1 - LastNonZeroByte(levels, first, width);
    return true;
}

InkWindow FindPackedInkWindow(const uint8_t* packed, int32_t width, int bitsPerPixel) {
    const int32_t bytes = PackedBytes(width, bitsPerPixel);
    const int32_t first = FirstNonZeroByte(packed, 0, bytes);
    if (first == bytes) return {false, width, 0};
    const int32_t last = LastNonZeroByte(packed, first, bytes);
    // Within a byte the first pixel sits in its highest bits: leading zero bits count blank
    // pixels before the ink, trailing zero bits blank pixels after it.
    const int perByte = 8 / bitsPerPixel;
    const int leading = __builtin_clz(unsigned{packed[first]}) - 24;
    const int trailing = __builtin_ctz(unsigned{packed[last]});
    const int32_t firstPixel = first * perByte + leading / bitsPerPixel;
    const int32_t lastPixel = last * perByte + perByte - 1 - trailing / bitsPerPixel;
    return {true, firstPixel, width - 1 - lastPixel};
}

void PlacePackedPixels(const uint8_t* source, int32_t width, int32_t offset, int bitsPerPixel, uint8_t* packed) {
    const int32_t bytes = PackedBytes(offset + width, bitsPerPixel);
    const int32_t sourceBytes = PackedBytes(width, bitsPerPixel);
    const int32_t skip = offset * bitsPerPixel / 8;  // whole blank bytes
    const int shift = offset * bitsPerPixel % 8;     // blank bits before the first pixel in its byte
    std::memset(packed, 0, static_cast<size_t>(skip));
    uint8_t* out = packed + skip;
    if (shift == 0) {
        std::memcpy(out, source, static_cast<size_t>(sourceBytes));
    } else {
        // Each byte takes its source byte's high bits and the byte before's low bits: no carry
        // from one step to the next, so the loop vectorises.
        if (sourceBytes > 0) out[0] = static_cast<uint8_t>(source[0] >> shift);
        for (int32_t i = 1; i < sourceBytes; ++i) {
            out[i] = static_cast<uint8_t>((source[i] >> shift) | (source[i - 1] << (8 - shift)));
        }
        if (skip + sourceBytes < bytes) {
            out[sourceBytes] = sourceBytes > 0 ? static_cast<uint8_t>(source[sourceBytes - 1] << (8 - shift)) : 0;
        }
    }
    // Bits past the line's last pixel are cleared: the raster may pad its lines with anything.
    const int used = (offset + width) * bitsPerPixel % 8;
    if (used != 0) packed[bytes - 1] = static_cast<uint8_t>(packed[bytes - 1] & (0xFF00u >> used));
}

}  // namespace bandjet::print
