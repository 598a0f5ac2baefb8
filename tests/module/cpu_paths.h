// Runs a test body on each path the module can take by CPU: with AVX2 where this CPU has it, and
// with the x86-64 baseline alone.
#pragma once

#include <gtest/gtest.h>

#include "platform/cpu_features.h"

namespace bjtest {

template <typename Body>
void OnEveryCpuPath(Body body) {
    for (const bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "AVX2 where the CPU has it" : "baseline instructions only");
        bandjet::testing::AllowAvx2() = avx2;
        body();
    }
    bandjet::testing::AllowAvx2() = true;
}

}  // namespace bjtest
