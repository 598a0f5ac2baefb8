// A PNG's header rewritten in place, for files whose header claims more than their data holds.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace bandjet::testing {

// Sets the IHDR chunk, which follows the 8-byte signature, to width x height at depth bits in
// colourType (compression, filter and interlacing stay as they are) and its CRC to match. Bytes
// is a std::string or a byte vector holding at least the signature and that chunk.
template <typename Bytes>
void SetPngHeader(Bytes& png, uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
    using Byte = typename Bytes::value_type;
    const auto put = [&png](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) png[at + i] = static_cast<Byte>((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    png[24] = static_cast<Byte>(depth);
    png[25] = static_cast<Byte>(colourType);
    // The CRC covers the chunk's type and data.
    put(29, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data()) + 12, 4 + 13)));
}

}  // namespace bandjet::testing
