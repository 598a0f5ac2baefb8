// Reading forward through a window of 64 KiB.
#include "images/byte_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bandjet::images {
namespace {

constexpr size_t kWindowBytes = 65536;
// The first window holds at least this much of the input, or all of a shorter one, however a
// pipe delivers it: enough to tell every format from its signature.
constexpr size_t kFirstWindowBytes = 16;
// A signal interrupts a wait for input at once; one that comes just before the wait begins is
// seen within this time.
constexpr int kStopCheckMilliseconds = 200;

// One read of what the file has, up to the window; -1 with errno on failure. The signal
// handlers restart interrupted reads, so with a stop flag the wait is a poll, which a signal
// always interrupts. Once stopped, only a read that would wait gives up: bytes at hand are read,
// so the job meets the stop at its next row and names it there.
ssize_t ReadSome(ByteInput& input, uint8_t* into, size_t size) {
    const int fd = fileno(input.file);
    for (;;) {
        if (input.stop != nullptr) {
            const bool stopped = *input.stop != 0;
            pollfd wait{fd, POLLIN, 0};
            const int ready = poll(&wait, 1, stopped ? 0 : kStopCheckMilliseconds);
            if (ready <= 0 && stopped) {
                errno = EINTR;
                return -1;
            }
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        }
        const ssize_t got = read(fd, into, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

void StartFileInput(ByteInput& input, std::FILE* file, const volatile std::sig_atomic_t* stop) {
    input = ByteInput{};
    input.file = file;
    input.stop = stop;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) input.size = status.st_size;
    input.buffer.resize(kWindowBytes);
    input.data = input.buffer.data();
}

void StartMemoryInput(ByteInput& input, const uint8_t* data, size_t size) {
    input = ByteInput{};
    input.data = data;
    input.end = data == nullptr ? 0 : size;
    input.size = static_cast<int64_t>(input.end);
}

bool FillInput(ByteInput& input) {
    if (input.at < input.end) return true;
    if (input.file == nullptr || input.error != 0) return false;
    input.windowOffset += input.end;
    input.at = input.end = 0;
    const size_t wanted = input.windowOffset == 0 ? kFirstWindowBytes : 1;
    while (input.end < wanted) {
        const ssize_t got = ReadSome(input, input.buffer.data() + input.end, input.buffer.size() - input.end);
        if (got < 0) input.error = errno != 0 ? errno : EIO;
        if (got <= 0) break;
        input.end += static_cast<size_t>(got);
    }
    return input.end > 0;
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

bool TakeRest(ByteInput& input, std::vector<uint8_t>& bytes, uint64_t limit) {
    while (FillInput(input)) {
        if (limit != 0 && bytes.size() + (input.end - input.at) > limit) return false;
        bytes.insert(bytes.end(), input.data + input.at, input.data + input.end);
        input.at = input.end;
    }
    return true;
}

}  // namespace bandjet::images
