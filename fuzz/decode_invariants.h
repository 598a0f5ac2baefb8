// Properties every decode result holds, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/stream_decoder.h"
#include "fuzz_check.h"

namespace bandjet::fuzz {

inline void CheckDecodeResult(const decode::DecodeResult& result, size_t size,
                              const decode::DecodeOptions& options) {
    // Commands follow each other without gaps from the first byte on, and a valid stream is
    // covered by them to its last byte.
    size_t end = 0;
    for (const decode::Command& command : result.commands) {
        FUZZ_CHECK(command.offset == end);
        FUZZ_CHECK(command.size >= 1 && command.size <= size - command.offset);
        end = command.offset + command.size;
    }
    if (result.error) {
        FUZZ_CHECK(result.error->offset <= size);
        FUZZ_CHECK(!result.error->message.empty());
    } else {
        FUZZ_CHECK(end == size);
        FUZZ_CHECK(size > 0);
    }
    for (const decode::DecodedPage& page : result.pages) {
        FUZZ_CHECK(page.offset <= page.endOffset && page.endOffset <= size);
        FUZZ_CHECK(page.height >= 0 && page.height % decode::kLinesPerBand == 0);
        for (const decode::DecodedPlane& plane : page.planes) {
            if (!options.reconstruct || plane.lines.empty()) continue;
            FUZZ_CHECK(static_cast<int64_t>(plane.lines.size()) == page.height);
            for (const auto& line : plane.lines) FUZZ_CHECK(line.size() == page.widthBytes);
        }
    }
}

}  // namespace bandjet::fuzz
