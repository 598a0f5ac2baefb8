// The memory a command may take for one job, and how a refusal over it reads. Every decoder and
// renderer of the tools works out what it needs before it allocates and compares it with this.
#pragma once

#include <cstdint>
#include <string>

namespace bandjet::decode {

inline constexpr uint64_t kDefaultMemoryBudget = uint64_t{512} << 20;

// "512 MiB", "1.5 GiB", "64 KiB", "900 bytes".
std::string MemoryText(uint64_t bytes);

// "<what> needs 1.0 GiB, more than the memory budget of 512 MiB".
std::string BudgetRefusal(const std::string& what, uint64_t need, uint64_t budget);

// Whether need fits the budget; a budget of 0 is no bound.
inline bool WithinBudget(uint64_t need, uint64_t budget) { return budget == 0 || need <= budget; }

}  // namespace bandjet::decode
