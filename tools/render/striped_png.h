// A PNG whose image data is compressed by several threads at once: the rows are gathered into
// stripes, each stripe is filtered and deflated on its own into a piece of one zlib stream that
// ends on a byte boundary, and the pieces are written in order, one IDAT chunk each. The picture
// is the same as libpng's; the file is a little larger, as no stripe sees the one before it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

namespace bandjet::render {

inline constexpr int32_t kStripeRows = 64;
inline constexpr int kMaxStripeThreads = 4;

// One stripe: its filtered rows, then its compressed piece.
struct Stripe {
    std::vector<uint8_t> raw;
    std::vector<uint8_t> packed;
    uint32_t adler = 1;
    size_t rawBytes = 0;
    bool last = false;
    bool done = false;
    bool failed = false;  // zlib refused it
};

struct StripedPng {
    std::FILE* file = nullptr;
    int32_t width = 0;
    int32_t height = 0;  // of an open picture, the rows written so far
    bool open = false;   // the height is known only when it is finished
    off_t headerAt = 0;  // where an open picture's signature begins
    int channels = 3;
    int32_t rowsLeft = 0;
    std::string error;
    uint32_t adler = 1;  // of every stripe written so far
    bool started = false;
    Stripe filling;               // the stripe the rows go into
    int32_t fillingRows = 0;
    // Under the lock: stripes handed to the threads, in order, the oldest written first as soon
    // as it is packed; and those not taken by a thread yet.
    std::deque<Stripe> stripes;
    std::deque<Stripe*> queue;
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable packed;
    bool stopping = false;
    std::vector<std::thread> threads;

    StripedPng() = default;
    StripedPng(const StripedPng&) = delete;
    StripedPng& operator=(const StripedPng&) = delete;
    ~StripedPng();  // stops the threads of a picture neither finished nor abandoned
};

// Writes the signature and header of a width x height picture of 1 (grey) or 3 (RGB) channels
// to an open file the caller closes, and starts the threads. False with png.error set.
bool StartStripedPng(StripedPng& png, std::FILE* file, int32_t width, int32_t height, int channels);

// The same for a picture whose height is not known before its last row: the header is written
// again by FinishStripedPng, so the file must be one that can be written at an earlier place
// (a file, not a pipe). The picture is byte for byte the one StartStripedPng would give for the
// height it ends with; its last stripe waits for the next row or the end to know it is the last.
bool StartOpenStripedPng(StripedPng& png, std::FILE* file, int32_t width, int channels);

// One row of width x channels bytes.
bool WriteStripedRow(StripedPng& png, const uint8_t* row);

// Waits for the last stripes, writes them and the end of the picture, and stops the threads;
// false with png.error set.
bool FinishStripedPng(StripedPng& png);

// Stops the threads of a picture not finished; what was written stays as it is.
void AbandonStripedPng(StripedPng& png);

}  // namespace bandjet::render
