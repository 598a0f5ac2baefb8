// Run-length coding of one plane's raster line into a line record of a band command.
#pragma once

#include <cstdint>

#include "context/output_context.h"

namespace bandjet {

inline constexpr int kBlankRecordSize = 2;

// Appends the line record (blank or coded) and adds its size to the band header length.
void EncodeLine(const LineMark& mark, BufferBlock* block, const uint8_t* data);

// Appends 00 80 and adds 2 to the band header length.
void AppendBlankRecord(BufferBlock* block);

// Adds count to the 16-bit little-endian length in bytes 3 and 4 of the block.
void AddBandLength(int32_t count, BufferBlock* block);

// The band header length of a block.
int32_t BandLength(const BufferBlock* block);

// Repeat runs of 0x00 that cover n zero bytes (n >= 1); returns the bytes written.
uint16_t CodeWhiteRun(uint8_t* destination, int32_t n);

// Codes n source bytes into runs; returns the bytes written. The destination has room bytes, at
// least the coded size: bytes past the coded size and within room may be overwritten.
uint16_t CodeSpan(uint8_t* destination, int32_t room, const uint8_t* source, uint16_t n);

// Exactly what CodeSpan would write, without writing.
int32_t CodedSpanLength(const uint8_t* source, uint16_t n);

// Size of the line record EncodeLine would append; exact when exact is set, else an upper bound.
int32_t RecordSize(const LineMark& mark, const uint8_t* data, bool exact);

}  // namespace bandjet
