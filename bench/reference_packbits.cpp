/*
 * Codes a byte line greedily, each pass of the loop emitting either a repeat run or a literal of
 * at most 128 bytes.
 */
#include "reference_packbits.h"

namespace bandjet::bench {

// destination must leave room for growth: the three bytes A, B, B become four.
size_t ReferencePackBits(const uint8_t* source, size_t n, uint8_t* destination) {
    size_t in = 0;
    size_t out = 0;
    while (in < n) {
        size_t run = 1;
        while (in + run < n && run < 128 && source[in + run] == source[in]) ++run;
        if (run >= 2) {
            // Three equal bytes give the header 254, and 128 give 129.
            destination[out++] = static_cast<uint8_t>(257 - run);
            destination[out++] = source[in];
            in += run;
            continue;
        }
        // A literal up to the next pair of equal bytes.
        size_t literal = 1;
        // Stopping before a pair lets the next pass code it as a run.
        while (in + literal < n && literal < 128 &&
               !(in + literal + 1 < n && source[in + literal] == source[in + literal + 1])) {
            ++literal;
        }
        destination[out++] = static_cast<uint8_t>(literal - 1);
        for (size_t i = 0; i < literal; ++i) destination[out++] = source[in + i];
        in += literal;
    }
    return out;
}

}  // namespace bandjet::bench
