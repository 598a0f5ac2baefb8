// Zero-filled blocks: the Windows global allocator in the DLL, the C allocator elsewhere.
#include "platform/memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace bandjet {

#if defined(BANDJET_ALLOCATION_HOOK)
namespace {
// Test builds only; the shipped library carries no mutable state of its own.
int32_t failNumber = 0;
bool failOnwards = false;
int32_t allocationCount = 0;
int32_t liveAllocations = 0;

// Counts down once per request: with failNumber 3, two requests pass and the third is refused. In
// the failOnwards case the number then stays at 1, so later requests are refused too.
bool AllocationRefused() {
    if (failNumber <= 0) return false;
    if (failNumber == 1) {
        if (!failOnwards) failNumber = 0;
        return true;
    }
    --failNumber;
    return false;
}
}  // namespace

namespace testing {
void FailAllocationNumber(int32_t n) { failNumber = n; failOnwards = false; }
void FailAllocationsFrom(int32_t n) { failNumber = n; failOnwards = true; }
int32_t AllocationCount() { return allocationCount; }
int32_t LiveAllocations() { return liveAllocations; }
// liveAllocations is kept, because blocks still held will be freed later and would take a cleared
// count below zero.
void ResetAllocationHook() { failNumber = 0; failOnwards = false; allocationCount = 0; }
}  // namespace testing
#endif

void* AllocZeroed(int32_t size) {
    // Tested before the hook, so a request with no size doesn't use up a step of the countdown.
    if (size <= 0) return nullptr;
#if defined(BANDJET_ALLOCATION_HOOK)
    if (AllocationRefused()) return nullptr;
#endif
#if defined(_WIN32)
    // Without GMEM_MOVEABLE the memory is fixed, so the returned handle is itself the pointer and
    // GlobalFree accepts it back.
    void* block = GlobalAlloc(GMEM_ZEROINIT, static_cast<SIZE_T>(size));
#else
    void* block = std::calloc(1, static_cast<size_t>(size));
#endif
#if defined(BANDJET_ALLOCATION_HOOK)
    if (block != nullptr) {
        ++allocationCount;
        ++liveAllocations;
    }
#endif
    return block;
}

void FreeMemory(void* block) {
    if (block == nullptr) return;
#if defined(BANDJET_ALLOCATION_HOOK)
    --liveAllocations;
#endif
#if defined(_WIN32)
    GlobalFree(block);
#else
    std::free(block);
#endif
}

}  // namespace bandjet
