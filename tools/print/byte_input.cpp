// Reading forward through a window of 64 KiB.
#include "print/byte_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace bandjet::print {
namespace {

// Hands out bytes in order from one window, data from at to end, which is a buffer refilled from a
// file or the caller's whole memory block. A start function must run first; the other functions
// then loop on FillInput, which refills an emptied window, and advance at. A short count means the
// end or a failed read, told apart by error.
constexpr size_t kWindowBytes = 65536;

}  // namespace

void StartFileInput(ByteInput& input, std::FILE* file) {
    input = ByteInput{};
    input.file = file;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) input.size = status.st_size;
    input.buffer.resize(kWindowBytes);
    input.data = input.buffer.data();
}

// The memory is not copied, so it must outlive the input.
void StartMemoryInput(ByteInput& input, const uint8_t* data, size_t size) {
    input = ByteInput{};
    input.data = data;
    input.end = data == nullptr ? 0 : size;
    input.size = static_cast<int64_t>(input.end);
}

bool FillInput(ByteInput& input) {
    if (input.at < input.end) return true;
    if (input.file == nullptr || input.error != 0) return false;
    // Needs the old end: after a first window of 65536 bytes, the next starts at 65536.
    input.windowOffset += input.end;
    input.at = input.end = 0;
    const size_t got = std::fread(input.buffer.data(), 1, input.buffer.size(), input.file);
    if (got == 0 && std::ferror(input.file)) input.error = errno != 0 ? errno : EIO;
    input.end = got;
    return got > 0;
}

size_t TakeBytes(ByteInput& input, uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count && FillInput(input)) {
        const size_t n = std::min(count - done, input.end - input.at);
        std::memcpy(out + done, input.data + input.at, n);
        input.at += n;
        done += n;
    }
    return done;
}

uint64_t SkipBytes(ByteInput& input, uint64_t count) {
    uint64_t done = 0;
    while (done < count && FillInput(input)) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, input.end - input.at));
        input.at += n;
        done += n;
    }
    return done;
}

// A limit of 0 means none. On false, bytes keeps the earlier windows; a read error still returns
// true.
bool TakeRest(ByteInput& input, std::vector<uint8_t>& bytes, uint64_t limit) {
    while (FillInput(input)) {
        if (limit != 0 && bytes.size() + (input.end - input.at) > limit) return false;
        bytes.insert(bytes.end(), input.data + input.at, input.data + input.end);
        input.at = input.end;
    }
    return true;
}

}  // namespace bandjet::print
