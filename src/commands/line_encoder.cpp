// Line records: a white lead-in, the inked span in PackBits runs, and the end marker 0x80.
#include "commands/line_encoder.h"

namespace bandjet {
namespace {

constexpr uint8_t kRecordStart = 0x00;
constexpr uint8_t kRecordEnd = 0x80;
constexpr int32_t kLongestRun = 128;

// Length of the run of equal bytes that starts at i.
inline int32_t RunLength(const uint8_t* source, int32_t i, int32_t n) {
    const uint8_t x = source[i];
    int32_t j = i + 1;
    while (j < n && source[j] == x) ++j;
    return j - i;
}

// One pass of the coder; Sink either writes the bytes or only counts them. Pairs join an open
// literal while it stays at most 127 bytes long; runs of three or more always repeat.
template <bool kWrite>
int32_t Code(uint8_t* destination, const uint8_t* source, int32_t n) {
    int32_t out = 0;
    int32_t header = -1;   // position of the open literal's header, -1 when none is open
    int32_t literal = 0;   // the open literal's header value
    auto put = [&](uint8_t byte) {
        if constexpr (kWrite) destination[out] = byte;
        ++out;
    };
    auto setHeader = [&](int32_t value) {
        literal = value;
        if constexpr (kWrite) destination[header] = static_cast<uint8_t>(value);
    };
    for (int32_t i = 0; i < n;) {
        const uint8_t x = source[i];
        int32_t b = RunLength(source, i, n);
        i += b;
        if (header >= 0) {
            if (b == 1) {
                setHeader(literal + 1);
                put(x);
                if (literal == 0x7F) header = -1;
                continue;
            }
            if (b == 2) {
                if (literal + 3 < 128) {
                    setHeader(literal + 2);
                } else {
                    header = out;
                    put(0);
                    setHeader(1);
                }
                put(x);
                put(x);
                continue;
            }
            header = -1;
        }
        if (b > kLongestRun) {
            const int32_t k = (b - (kLongestRun + 1)) / kLongestRun + 1;
            for (int32_t r = 0; r < k; ++r) {
                put(0x81);
                put(x);
            }
            b -= kLongestRun * k;
        }
        if (b >= 2) {
            put(static_cast<uint8_t>(1 - b));
            put(x);
        } else {
            header = out;
            put(0);
            literal = 0;
            put(x);
        }
    }
    return out;
}

}  // namespace

int32_t BandLength(const BufferBlock* block) { return block->start[3] | (block->start[4] << 8); }

void AddBandLength(int32_t count, BufferBlock* block) {
    const int32_t length = (BandLength(block) + count) & 0xFFFF;
    block->start[3] = static_cast<uint8_t>(length & 0xFF);
    block->start[4] = static_cast<uint8_t>(length >> 8);
}

void AppendBlankRecord(BufferBlock* block) {
    block->cursor[0] = kRecordStart;
    block->cursor[1] = kRecordEnd;
    block->cursor += kBlankRecordSize;
    AddBandLength(kBlankRecordSize, block);
}

uint16_t CodeWhiteRun(uint8_t* destination, int32_t n) {
    uint8_t* out = destination;
    for (; n > kLongestRun; n -= kLongestRun) {
        *out++ = 0x81;
        *out++ = 0x00;
    }
    *out++ = static_cast<uint8_t>(1 - n);
    *out++ = 0x00;
    return static_cast<uint16_t>(out - destination);
}

uint16_t CodeSpan(uint8_t* destination, const uint8_t* source, uint16_t n) {
    return static_cast<uint16_t>(Code<true>(destination, source, n));
}

int32_t CodedSpanLength(const uint8_t* source, uint16_t n) { return Code<false>(nullptr, source, n); }

void EncodeLine(const LineMark& mark, BufferBlock* block, const uint8_t* data) {
    if (mark.blank == 1) {
        AppendBlankRecord(block);
        return;
    }
    uint8_t* out = block->cursor;
    *out++ = kRecordStart;
    int32_t written = 0;
    if (mark.firstByte != 0) written += CodeWhiteRun(out, mark.firstByte);
    written += CodeSpan(out + written, data + mark.firstByte,
                        static_cast<uint16_t>(mark.lastByte - mark.firstByte + 1));
    out[written] = kRecordEnd;
    block->cursor = out + written + 1;
    AddBandLength(2 + written, block);
}

int32_t RecordSize(const LineMark& mark, const uint8_t* data, bool exact) {
    if (mark.blank == 1) return kBlankRecordSize;
    const int32_t n = mark.lastByte - mark.firstByte + 1;
    const int32_t white = mark.firstByte == 0 ? 0 : 2 * ((mark.firstByte + kLongestRun - 1) / kLongestRun);
    // Every literal header covers at least 126 bytes unless a repeat run follows it, which
    // saves more than the header costs; n / 32 leaves room to spare.
    const int32_t span = exact ? CodedSpanLength(data + mark.firstByte, static_cast<uint16_t>(n))
                               : n + 2 + n / 32;
    return 2 + white + span;
}

}  // namespace bandjet
