// Limits on what an IPP message may hold before libcups builds it: how deeply its collections
// nest and how many bytes its attributes take. libcups's parser (and its printing and freeing of
// what it built) recurses once per nested collection, so a small request nested thousands deep
// would overflow a thread's stack and end the whole server.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandjet::printer_app {

// IPP's deepest real use is a collection in a collection in a collection (media-col-database,
// media-size); 16 leaves room and costs a few kilobytes of stack.
inline constexpr int kMaxCollectionDepth = 16;
// The attributes of one message; a job's document data follows them and is not counted.
inline constexpr size_t kMaxAttributeBytes = size_t{4} << 20;

// Follows the encoding of an IPP message byte by byte, up to the end of its attributes.
struct IppBound {
    enum class Step : uint8_t { kHeader, kTag, kExtension, kNameLength, kName, kValueLength, kValue, kDone };
    Step step = Step::kHeader;
    uint32_t left = 8;      // bytes left in the current field
    uint32_t length = 0;    // a length field as it arrives
    uint8_t tag = 0;        // of the attribute value being read
    int depth = 0;
    size_t bytes = 0;
    const char* error = nullptr;  // the first limit broken, or null
};

// Takes the next bytes of the message; returns false once a limit is broken (error says which).
bool FollowIpp(IppBound& bound, const uint8_t* data, size_t size);

}  // namespace bandjet::printer_app
