// Building printer streams byte by byte for the decoder's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bandjet::decode {

using Bytes = std::vector<uint8_t>;

// Streams are put together from the inside out: + and Repeat join the records, and Frame puts a
// five-byte header with their length in front.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Repeat(const Bytes& piece, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out = out + piece;
    return out;
}

inline const Bytes kStart = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10};
inline const Bytes kBlank = {0x00, 0x80};
// Line 3 holds 05 05 05 at bytes 4 to 6.
inline const Bytes kInkedRecord = {0x00, 0xFD, 0x00, 0xFE, 0x05, 0x80};

// The length takes two bytes, low byte first: 300 parameters give 2C 01. Above 65535 the upper
// bits are lost, so a frame must stay within that.
inline Bytes Frame(uint8_t letter, const Bytes& parameters) {
    const size_t n = parameters.size();
    return Bytes{0x1B, 0x28, letter, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)} +
           parameters;
}

inline Bytes PlaneSet(std::initializer_list<uint8_t> letters) { return Frame('L', Bytes(letters)); }
// Unlike the length in Frame, the count goes high byte first: Skip(300) ends in 01 2C.
inline Bytes Skip(int bands) { return Frame('e', {static_cast<uint8_t>(bands >> 8), static_cast<uint8_t>(bands)}); }
inline Bytes Band(const Bytes& records) { return Frame('F', records); }
inline const Bytes kEmptyBand = Band({});

// Sixteen records, line 3 inked.
inline Bytes InkedBand() { return Band(Repeat(kBlank, 3) + kInkedRecord + Repeat(kBlank, 12)); }

}  // namespace bandjet::decode
