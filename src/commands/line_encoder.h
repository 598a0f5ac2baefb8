// Run-length coding of one plane's raster line into a line record of a band command.
#pragma once

#include <cstdint>

#include "context/output_context.h"

namespace bandjet {

inline constexpr int kBlankRecordSize = 2;
inline constexpr uint8_t kRecordStart = 0x00;
inline constexpr uint8_t kRecordEnd = 0x80;

// Most lines of most pages are blank, so their records are written inline, at the cost of a few
// stores, and only inked lines call the coder.

// The band header length of a block.
inline int32_t BandLength(const BufferBlock* block) { return block->start[3] | (block->start[4] << 8); }

// Adds count to the 16-bit little-endian length in bytes 3 and 4 of the block.
inline void AddBandLength(int32_t count, BufferBlock* block) {
    const int32_t length = (BandLength(block) + count) & 0xFFFF;
    block->start[3] = static_cast<uint8_t>(length & 0xFF);
    block->start[4] = static_cast<uint8_t>(length >> 8);
}

// Appends 00 80 and adds 2 to the band header length.
inline void AppendBlankRecord(BufferBlock* block) {
    block->cursor[0] = kRecordStart;
    block->cursor[1] = kRecordEnd;
    block->cursor += kBlankRecordSize;
    AddBandLength(kBlankRecordSize, block);
}

// Appends the coded record of a line with ink and adds its size to the band header length.
void EncodeInkedLine(const LineMark& mark, BufferBlock* block, const uint8_t* data);

// Appends the line record (blank or coded) and adds its size to the band header length.
inline void EncodeLine(const LineMark& mark, BufferBlock* block, const uint8_t* data) {
    if (mark.blank == kLineBlank) {
        AppendBlankRecord(block);
    } else {
        EncodeInkedLine(mark, block, data);
    }
}

// Repeat runs of 0x00 that cover n zero bytes (n >= 1); returns the bytes written.
uint16_t CodeWhiteRun(uint8_t* destination, int32_t n);

// Codes n source bytes into runs; returns the bytes written. The destination has room bytes, at
// least the coded size: bytes past the coded size and within room may be overwritten.
uint16_t CodeSpan(uint8_t* destination, int32_t room, const uint8_t* source, uint16_t n);

// Exactly what CodeSpan would write, without writing.
int32_t CodedSpanLength(const uint8_t* source, uint16_t n);

// Size of the record EncodeInkedLine would append; exact when exact is set, else an upper bound.
int32_t InkedRecordSize(const LineMark& mark, const uint8_t* data, bool exact);

// Size of the line record EncodeLine would append; exact when exact is set, else an upper bound.
inline int32_t RecordSize(const LineMark& mark, const uint8_t* data, bool exact) {
    return mark.blank == kLineBlank ? kBlankRecordSize : InkedRecordSize(mark, data, exact);
}

}  // namespace bandjet
