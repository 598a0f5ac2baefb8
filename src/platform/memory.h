// The module's only memory services: zero-filled blocks from the platform's global allocator.
#pragma once

#include <cstdint>

namespace bandjet {

// A zero-filled block of size bytes; null when size is 0 or less, or when memory runs out.
void* AllocZeroed(int32_t size);

// Returns a block from AllocZeroed; does nothing for null.
void FreeMemory(void* block);

// Frees what the variable designates and clears it, so releasing twice is harmless.
template <typename T>
void FreeAndClear(T** variable) {
    FreeMemory(*variable);
    *variable = nullptr;
}

#if defined(BANDJET_ALLOCATION_HOOK)
// Test builds only: make allocations fail on demand and count what is still allocated.
namespace testing {
void FailAllocationNumber(int32_t n);  // the nth AllocZeroed from now fails (1 = the next); 0 = none
void FailAllocationsFrom(int32_t n);   // the nth and every later one fails
int32_t AllocationCount();             // AllocZeroed calls that succeeded since the last reset
int32_t LiveAllocations();             // blocks allocated and not yet freed
void ResetAllocationHook();
}  // namespace testing
#endif

}  // namespace bandjet
