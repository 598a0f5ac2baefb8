// Expanding the line records of one band command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/stream_decoder.h"

namespace bandjet::decode {

struct BandRecords {
    std::vector<std::vector<uint8_t>> lines;  // one per record, as many bytes as it expands to
    uint32_t inkedLines = 0;                  // records other than the blank record 00 80
    uint32_t rawBytes = 0;
};

// Reads the records in data[begin, end), the parameter bytes of a band command; offsets in
// errors are stream offsets. Every record is read, so the count is exact even when it is wrong.
std::optional<DecodeError> ReadBandRecords(const uint8_t* data, size_t begin, size_t end,
                                           BandRecords& out);

}  // namespace bandjet::decode
