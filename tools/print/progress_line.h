// The progress line a long run shows on a terminal: nothing for its first half second, then at
// most ten times a second, looked at every 64 rows so the clock is read rarely.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace bandjet::print {

struct ProgressLine {
    std::FILE* out = nullptr;  // null: no progress
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastShown;
    bool shown = false;
};

// Whether the line is due at this row count; when it is, the caller writes it (starting with
// "\r") and it counts as shown now.
inline bool ProgressDue(ProgressLine& progress, int64_t rows) {
    if (progress.out == nullptr || rows % 64 != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.started < std::chrono::milliseconds(500) ||
        (progress.shown && now - progress.lastShown < std::chrono::milliseconds(100))) {
        return false;
    }
    progress.lastShown = now;
    progress.shown = true;
    return true;
}

// Clears the line when it was shown, so what follows starts on a clean line.
inline void ClearProgress(ProgressLine& progress) {
    if (progress.shown) std::fputs("\r\x1b[K", progress.out);
    progress.shown = false;
}

}  // namespace bandjet::print
