// The tools' rule for failing: a call answers "" or the reason, and a job keeps its first
// failure, as every later one follows from it.
#pragma once

#include <string>
#include <utility>

namespace bandjet::print {

// Keeps reason in first unless first already holds a failure; returns the failure kept.
inline const std::string& KeepFirstFailure(std::string& first, std::string reason) {
    if (first.empty()) first = std::move(reason);
    return first;
}

}  // namespace bandjet::print
