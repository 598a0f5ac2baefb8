// The seconds a part of a job took, on the steady clock, for the times a run reports.
#pragma once

#include <chrono>

namespace bandjet::print {

inline double ElapsedSeconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bandjet::print
