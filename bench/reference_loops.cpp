// The reference loops, written plainly: no vector code, no threads.
#include "reference_loops.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bandjet::bench {
namespace {

// Each byte is widened to uint32_t before its shift: as an int, a top byte of 0x80 or more would
// be shifted into the sign bit.
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::string ReadPngImageData(const std::string& path, std::vector<uint8_t>* zlibData, size_t* inflatedSize) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return path + ": cannot be read";
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return path + ": not a PNG";
    zlibData->clear();
    *inflatedSize = 0;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes besides
    // the data: an IHDR of 13 bytes at 8 puts the next chunk at 33. The CRCs are not checked.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = BigEndian32(&bytes[at]);
        if (at + 12 + length > bytes.size()) return path + ": a chunk runs past the end";
        const uint8_t* type = &bytes[at + 4];
        const uint8_t* data = &bytes[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            // Rows of 8-bit RGB, each behind its filter byte: the only kind the benchmark writes.
            const size_t width = BigEndian32(data), height = BigEndian32(data + 4);
            if (data[8] != 8 || data[9] != 2) return path + ": not 8-bit RGB";
            *inflatedSize = height * (1 + width * 3);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The zlib stream may be cut at any byte between IDAT chunks, so they are joined in
            // file order.
            zlibData->insert(zlibData->end(), data, data + length);
        }
        at += 12 + length;
    }
    return zlibData->empty() || *inflatedSize == 0 ? path + ": no image data" : std::string();
}

bool InflateAll(const std::vector<uint8_t>& zlibData, std::vector<uint8_t>& out) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(zlibData.data());
    stream.avail_in = static_cast<uInt>(zlibData.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // The stream has to end exactly as out is full: a longer one does not reach Z_STREAM_END, a
    // shorter one leaves avail_out above zero.
    return status == Z_STREAM_END && stream.avail_out == 0;
}

uint64_t FloydSteinberg(const uint8_t* raster, int width, int height, int channels, int levels) {
    // Errors are kept in sixteenths. Pixel x reads slot x + 1, so the slots at both ends take what
    // falls off the row's edges without a test.
    std::vector<int> errors[2] = {std::vector<int>(static_cast<size_t>(width) + 2), std::vector<int>(static_cast<size_t>(width) + 2)};
    std::vector<uint8_t> row(static_cast<size_t>(width));
    std::vector<int> value(static_cast<size_t>(levels));
    // Five levels stand for 0, 63, 127, 191 and 255. levels must be at least 2, or this divides by
    // zero.
    for (int l = 0; l < levels; ++l) value[l] = l * 255 / (levels - 1);
    uint64_t sum = 0;
    for (int c = 0; c < channels; ++c) {
        std::fill(errors[0].begin(), errors[0].end(), 0);
        std::fill(errors[1].begin(), errors[1].end(), 0);
        for (int y = 0; y < height; ++y) {
            std::vector<int>& here = errors[y % 2];
            std::vector<int>& below = errors[(y + 1) % 2];
            std::fill(below.begin(), below.end(), 0);
            const uint8_t* in = raster + static_cast<size_t>(y) * width * channels + c;
            for (int x = 0; x < width; ++x) {
                const int wanted = in[static_cast<size_t>(x) * channels] + here[x + 1] / 16;
                const int clamped = std::clamp(wanted, 0, 255);
                // Rounds to the nearest level: with 3 levels, 100 gives (200 + 127) / 255 = 1,
                // which stands for 127.
                const int level = (clamped * (levels - 1) + 127) / 255;
                row[x] = static_cast<uint8_t>(level);
                // Taken from the unclamped value, so tone cut off by the clamp is still passed on.
                // In the example 100 - 127 = -27, and the right neighbour gets -189 sixteenths.
                const int error = wanted - value[level];
                here[x + 2] += error * 7;
                below[x] += error * 3;
                below[x + 1] += error * 5;
                below[x + 2] += error;
            }
            sum += row[static_cast<size_t>(y) % row.size()] + row[0];
        }
    }
    return sum;
}

}  // namespace bandjet::bench
