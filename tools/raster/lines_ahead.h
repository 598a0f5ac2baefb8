// A page's raster lines read a thread ahead of the job: libcups's reading and decompressing of a
// line, the largest share of a page passed through at the printer's bits, overlaps the work on the
// lines before it. The reader runs at most a bounded ring of lines ahead and reads nothing past
// the page, so the stream stands where it would after the page's last line.
#pragma once

#include <cups/raster.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace bandjet::cups {

struct LinesAhead {
    cups_raster_t* raster = nullptr;
    size_t lineBytes = 0;
    uint32_t lines = 0;  // of the page
    uint32_t ahead = 0;  // lines the ring holds
    std::vector<uint8_t> ring;
    std::thread thread;
    std::mutex lock;
    std::condition_variable madeOne, tookOne;
    // Under the lock: lines read, lines the caller is done with, whether the caller holds one,
    // whether a read failed, whether to stop, and which side waits (each is woken only then).
    uint32_t made = 0;
    uint32_t taken = 0;
    bool handed = false;
    bool failed = false;
    bool quit = false;
    bool callerWaits = false;
    bool readerWaits = false;
    // Raised with quit: the raster's read gives up a wait for input.
    std::atomic<bool>* giveUp = nullptr;
};

// Starts reading the page's lines of lineBytes each from raster, which only the reader uses until
// EndLinesAhead; giveUp is the flag the raster's read callback watches while it waits. False when
// no thread could be started: the caller reads the lines itself.
bool StartLinesAhead(LinesAhead& ahead, cups_raster_t* raster, size_t lineBytes, uint32_t lines,
                     std::atomic<bool>* giveUp);

// The next line, valid until the next call; null when its read failed, or when cancelled (a
// signal number) was raised while it was awaited.
const uint8_t* NextLineAhead(LinesAhead& ahead, const volatile std::sig_atomic_t* cancelled);

// Stops the reader, which gives up a read waiting for input, and joins it.
void EndLinesAhead(LinesAhead& ahead);

}  // namespace bandjet::cups
