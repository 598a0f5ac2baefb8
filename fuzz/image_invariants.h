// What every image reader of bandjet print owes its caller, whatever the bytes: pages whose
// headers are within the limits (and, where the format bounds it, no more pixels than the file's
// bytes can carry), then rows until the page ends, or a reason naming the input; never a read or
// a write beyond a row. Pages larger than a job would take are not decoded, as a job refuses them
// from their header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "images/image_source.h"
#include "print/image_limits.h"

namespace bandjet::fuzz {

inline constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 20;
inline constexpr int kMaxPages = 4;

// The bytes with the format's signature in front, unless they start with it already, so each
// target spends its time inside its own reader.
inline std::vector<uint8_t> WithSignature(const uint8_t* data, size_t size, const char* signature, size_t length) {
    std::vector<uint8_t> bytes;
    if (size < length || std::memcmp(data, signature, length) != 0) bytes.assign(signature, signature + length);
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// pixelsPerByte: the most pixels one byte of the file can stand for in this format, 0 for no bound.
inline void CheckImageBytes(const std::vector<uint8_t>& bytes, images::ImageFormat format, uint64_t pixelsPerByte) {
    images::ImageSource source;
    std::string error = images::OpenImageBytes(source, bytes.data(), bytes.size(), "input");
    FUZZ_CHECK(!error.empty() || source.format == format);
    std::vector<uint16_t> row;
    for (int pages = 0; error.empty() && pages < kMaxPages; ++pages) {
        bool more = false;
        error = images::NextPage(source, &more);
        if (!error.empty() || !more) break;
        const images::PageHeader& page = source.page;
        const uint64_t pixels = static_cast<uint64_t>(page.width) * static_cast<uint64_t>(page.height);
        FUZZ_CHECK(page.width >= 1 && page.height >= 1);
        FUZZ_CHECK(static_cast<uint64_t>(page.width) <= print::kMaxImageSide);
        FUZZ_CHECK(static_cast<uint64_t>(page.height) <= print::kMaxImageSide);
        FUZZ_CHECK(pixels <= print::kMaxImagePixels);
        FUZZ_CHECK(pixelsPerByte == 0 || pixels <= pixelsPerByte * bytes.size());
        if (pixels > kMaxDecodedPixels) break;
        // One sample of margin on each side catches a reader writing past its row.
        const size_t samples = static_cast<size_t>(page.width) * print::ChannelCount(page.kind);
        row.assign(samples + 2, 0xA5A5);
        for (int32_t y = 0; y < page.height && error.empty(); ++y) {
            error = images::ReadRow(source, row.data() + 1);
            FUZZ_CHECK(row[0] == 0xA5A5 && row[samples + 1] == 0xA5A5);
        }
        if (!error.empty()) break;
        FUZZ_CHECK(source.rowsRead == page.height);
    }
    // An error always names the input and says what went wrong.
    FUZZ_CHECK(error.empty() || (error.rfind("input: ", 0) == 0 && error.size() > 7));
}

}  // namespace bandjet::fuzz
