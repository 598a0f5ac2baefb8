// Buffered bytes from a file, a pipe or memory, read strictly forward, with the position kept for
// messages. Every image reader takes its bytes through it, so a format is told from its first bytes
// even on standard input, where nothing can be read twice.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bandjet::images {

struct ByteInput {
    std::FILE* file = nullptr;      // null when the bytes are all in memory
    const uint8_t* data = nullptr;  // the window: bytes [at, end) are read but not yet taken
    size_t at = 0;
    size_t end = 0;
    uint64_t windowOffset = 0;      // position of data[0] in the input
    int error = 0;                  // errno of a failed read, 0 otherwise
    int64_t size = -1;              // bytes in the whole input when known (memory, a regular file)
    std::vector<uint8_t> buffer;    // the window's storage for a file
    // A read that waits for input gives up, failing with EINTR, once this holds a signal number.
    const volatile std::sig_atomic_t* stop = nullptr;
};

// A file is read with its descriptor's own reads, which return what a pipe has at once, so a
// page is taken as soon as its last byte comes; stop may be null.
void StartFileInput(ByteInput& input, std::FILE* file, const volatile std::sig_atomic_t* stop = nullptr);
void StartMemoryInput(ByteInput& input, const uint8_t* data, size_t size);

// Refills an empty window; false at the end of the input or after a read error.
bool FillInput(ByteInput& input);

inline int PeekByte(ByteInput& input) {
    if (input.at == input.end && !FillInput(input)) return -1;
    return input.data[input.at];
}

inline int TakeByte(ByteInput& input) {
    if (input.at == input.end && !FillInput(input)) return -1;
    return input.data[input.at++];
}

// Copies up to count bytes; returns how many there were.
size_t TakeBytes(ByteInput& input, uint8_t* out, size_t count);

// Leaves out up to count bytes; returns how many there were.
uint64_t SkipBytes(ByteInput& input, uint64_t count);

// Bytes taken so far.
inline uint64_t InputPosition(const ByteInput& input) { return input.windowOffset + input.at; }

// Bytes left to take, or -1 when the size of the input is not known (a pipe).
inline int64_t BytesLeft(const ByteInput& input) {
    return input.size < 0 ? -1 : input.size - static_cast<int64_t>(std::min<uint64_t>(InputPosition(input), input.size));
}

// The rest of the input appended to bytes (what a reader that needs random access works on); false
// as soon as bytes would hold more than limit (0: no limit).
bool TakeRest(ByteInput& input, std::vector<uint8_t>& bytes, uint64_t limit = 0);

}  // namespace bandjet::images
