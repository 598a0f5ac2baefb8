/*
 * Turns byte counts into short readable text and words the refusal of a job over its memory
 * budget; it compares nothing itself, so the caller must check the budget first.
 */
#include "decode/memory_budget.h"

#include <cstdio>

namespace bandjet::decode {

std::string MemoryText(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stopping at unit 3 keeps the index inside kUnits, so larger counts stay in TiB. 1572864
    // bytes become 1536 KiB, then 1.5 MiB.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Whole units read as such ("512 MiB"); others keep one decimal ("1.5 GiB").
    if (value == static_cast<double>(static_cast<uint64_t>(value)) || value >= 100) {
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    }
    return text;
}

std::string BudgetRefusal(const std::string& what, uint64_t need, uint64_t budget) {
    return what + " needs " + MemoryText(need) + ", more than the memory budget of " + MemoryText(budget);
}

}  // namespace bandjet::decode
