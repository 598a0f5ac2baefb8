/*
 * Unpacks the parameter bytes of one band command into separate lines. A record is a 0x00 start
 * byte, PackBits runs and a 0x80 end byte; the outer loop takes one record per turn and the inner
 * loop expands its runs. The first malformed record stops the reading, and out keeps the records
 * completed before it.
 */
#include "decode/band_records.h"

#include <cstdio>
#include <string>

namespace bandjet::decode {

namespace {

constexpr uint8_t kRecordStart = 0x00;
constexpr uint8_t kRecordEnd = 0x80;  // the PackBits no-op header, at a header position

DecodeError RecordError(size_t offset, size_t record, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "line record %zu %s", record, what);
    return {offset, text};
}

}  // namespace

std::optional<DecodeError> ReadBandRecords(const uint8_t* data, size_t begin, size_t end,
                                           BandRecords& out) {
    size_t pos = begin;
    while (pos < end) {
        const size_t record = out.lines.size() + 1;
        const size_t recordStart = pos;
        if (data[pos] != kRecordStart) {
            char text[96];
            std::snprintf(text, sizeof text, "line record %zu starts with 0x%02X, expected 0x00",
                          record, data[pos]);
            return DecodeError{pos, text};
        }
        ++pos;
        std::vector<uint8_t> line;
        bool ended = false;
        while (pos < end) {
            const uint8_t header = data[pos];
            if (header == kRecordEnd) {
                ++pos;
                ended = true;
                break;
            }
            // A literal of header + 1 bytes, or one byte repeated 257 - header times.
            const size_t needed = header < 0x80 ? size_t{header} + 1 : 1;
            // pos is below end here, so the subtraction cannot wrap.
            if (end - pos - 1 < needed) {
                return RecordError(recordStart, record, "runs past the end of its band command");
            }
            // The record 00 01 AA BB FE 11 80 gives two literal bytes, then 257 - 254 = 3 copies
            // of 0x11: a line of 5 bytes.
            const size_t produced = header < 0x80 ? needed : size_t{257} - header;
            if (line.size() + produced > kMaxStreamLineBytes) {
                return RecordError(pos, record, "expands to more than 32767 bytes");
            }
            if (header < 0x80) {
                line.insert(line.end(), data + pos + 1, data + pos + 1 + needed);
            } else {
                line.insert(line.end(), produced, data[pos + 1]);
            }
            pos += 1 + needed;
        }
        // The bytes can also run out exactly between two runs, which the length check in the loop
        // does not see.
        if (!ended) {
            return RecordError(recordStart, record, "runs past the end of its band command");
        }
        // A blank record is just its start and end bytes, so a longer one counts as inked even if
        // it expands to zeros.
        if (pos - recordStart > 2) ++out.inkedLines;
        out.rawBytes += static_cast<uint32_t>(line.size());
        out.lines.push_back(std::move(line));
    }
    return std::nullopt;
}

}  // namespace bandjet::decode
