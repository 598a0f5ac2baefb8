// Checks of what a call's planning guarantees to its writing: the reserved control blocks and
// the room in the chunk list. Builds with BANDJET_CHECKS (debug and test builds) stop with a
// message when one fails; the shipped library leaves them out.
#pragma once

#if defined(BANDJET_CHECKS)
#include <cstdio>
#include <cstdlib>

namespace bandjet {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "bandjet: internal check failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

}  // namespace bandjet

#define BANDJET_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::bandjet::CheckFailed(#condition, __FILE__, __LINE__))
#else
#define BANDJET_CHECK(condition) static_cast<void>(0)
#endif
