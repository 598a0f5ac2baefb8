// The raster lines' reading thread and its ring.
#include "raster/lines_ahead.h"

#include <algorithm>
#include <chrono>
#include <exception>
#ifndef _WIN32
#include <pthread.h>
#endif

namespace bandjet::cups {
namespace {

constexpr uint32_t kMostLines = 64;
constexpr size_t kRingBytes = size_t{4} << 20;
// How often a wait for a line looks at the cancel flag, which a signal handler raises without
// waking anyone.
constexpr auto kCancelLook = std::chrono::milliseconds(20);

// The lines a waiting side lets pass before it is woken: a quarter of the ring.
uint32_t Batch(const LinesAhead& ahead) { return std::max<uint32_t>(1, ahead.ahead / 4); }

uint8_t* Slot(LinesAhead& ahead, uint32_t line) {
    return ahead.ring.data() + static_cast<size_t>(line % ahead.ahead) * ahead.lineBytes;
}

void ReadAhead(LinesAhead* ahead) {
    for (uint32_t line = 0; line < ahead->lines; ++line) {
        {
            std::unique_lock<std::mutex> hold(ahead->lock);
            if (line - ahead->taken >= ahead->ahead) {
                // A full ring: wait until a quarter of it is free, so the threads trade places
                // a batch of lines at a time rather than line by line.
                ahead->readerWaits = true;
                ahead->tookOne.wait(hold, [&] { return ahead->quit || line - ahead->taken <= ahead->ahead - Batch(*ahead); });
                ahead->readerWaits = false;
            }
            if (ahead->quit) return;
        }
        const auto bytes = static_cast<unsigned>(ahead->lineBytes);
        const bool ok = cupsRasterReadPixels(ahead->raster, Slot(*ahead, line), bytes) == bytes;
        std::lock_guard<std::mutex> hold(ahead->lock);
        if (ok) {
            ahead->made = line + 1;
        } else {
            ahead->failed = true;
        }
        if (ahead->callerWaits && (!ok || ahead->made - ahead->taken >= Batch(*ahead) || ahead->made == ahead->lines)) {
            ahead->madeOne.notify_one();
        }
        if (!ok) return;
    }
}

}  // namespace

bool StartLinesAhead(LinesAhead& ahead, cups_raster_t* raster, size_t lineBytes, uint32_t lines,
                     std::atomic<bool>* giveUp) {
    ahead.raster = raster;
    ahead.lineBytes = lineBytes;
    ahead.lines = lines;
    ahead.giveUp = giveUp;
    ahead.ahead = static_cast<uint32_t>(std::clamp<size_t>(kRingBytes / std::max<size_t>(lineBytes, 1), 2, kMostLines));
#ifndef _WIN32
    // Signals go to the job's own thread, as with the line job's workers: the reader starts with
    // every one blocked.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
#endif
    bool started = true;
    try {
        ahead.ring.assign(static_cast<size_t>(ahead.ahead) * lineBytes, 0);
        ahead.thread = std::thread(ReadAhead, &ahead);
    } catch (const std::exception&) {  // no memory or no thread: the caller reads
        ahead.ring.clear();
        started = false;
    }
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    return started;
}

const uint8_t* NextLineAhead(LinesAhead& ahead, const volatile std::sig_atomic_t* cancelled) {
    std::unique_lock<std::mutex> hold(ahead.lock);
    // The line handed out last is done with now: its slot may take a line again.
    if (ahead.handed) {
        ahead.handed = false;
        ++ahead.taken;
        if (ahead.readerWaits && ahead.made - ahead.taken <= ahead.ahead - Batch(ahead)) ahead.tookOne.notify_one();
    }
    while (ahead.made <= ahead.taken && !ahead.failed) {
        if (cancelled != nullptr && *cancelled != 0) return nullptr;
        ahead.callerWaits = true;
        ahead.madeOne.wait_for(hold, kCancelLook);
        ahead.callerWaits = false;
    }
    if (ahead.made <= ahead.taken) return nullptr;
    ahead.handed = true;
    return Slot(ahead, ahead.taken);
}

void EndLinesAhead(LinesAhead& ahead) {
    if (!ahead.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(ahead.lock);
        ahead.quit = true;
    }
    if (ahead.giveUp != nullptr) ahead.giveUp->store(true);
    ahead.tookOne.notify_one();
    ahead.thread.join();
    if (ahead.giveUp != nullptr) ahead.giveUp->store(false);
}

}  // namespace bandjet::cups
