// What the CPU offers beyond the x86-64 baseline (which always has SSE2), asked at run time, and
// the vector intrinsics of both: SSE2 everywhere it is built for, AVX2 behind the run-time check.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#endif
#endif

namespace bandjet {

#if defined(BANDJET_CPU_HOOK)
// Test builds only: false makes the checks below answer no, so the baseline paths run as well.
namespace testing {
inline bool& AllowAvx2() {
    static bool allowed = true;
    return allowed;
}
}  // namespace testing
#endif

inline bool CpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#if defined(BANDJET_CPU_HOOK)
    if (!testing::AllowAvx2()) return false;
#endif
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace bandjet
