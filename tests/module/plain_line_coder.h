// The line coder written the plain way, one run at a time from a byte-by-byte walk: the
// reference the module's coder must equal byte for byte.
#pragma once

#include <cstdint>
#include <vector>

namespace bjtest {

// The runs of n source bytes, as CodeSpan writes them.
inline std::vector<uint8_t> PlainCodeSpan(const uint8_t* source, int32_t n) {
    std::vector<uint8_t> out;
    int64_t header = -1;  // position of the open literal's header, -1 when none is open
    for (int32_t i = 0; i < n;) {
        const uint8_t x = source[i];
        int32_t b = 1;
        while (i + b < n && source[i + b] == x) ++b;
        i += b;
        if (header >= 0) {
            uint8_t& h = out[static_cast<size_t>(header)];
            if (b == 1) {
                ++h;
                out.push_back(x);
                if (out[static_cast<size_t>(header)] == 0x7F) header = -1;
                continue;
            }
            if (b == 2) {
                if (h + 3 < 128) {
                    h = static_cast<uint8_t>(h + 2);
                } else {
                    header = static_cast<int64_t>(out.size());
                    out.push_back(1);
                }
                out.push_back(x);
                out.push_back(x);
                continue;
            }
            header = -1;
        }
        if (b > 128) {
            const int32_t k = (b - 129) / 128 + 1;
            for (int32_t r = 0; r < k; ++r) {
                out.push_back(0x81);
                out.push_back(x);
            }
            b -= 128 * k;
        }
        if (b >= 2) {
            out.push_back(static_cast<uint8_t>(1 - b));
            out.push_back(x);
        } else {
            header = static_cast<int64_t>(out.size());
            out.push_back(0);
            out.push_back(x);
        }
    }
    return out;
}

// The white lead-in of a line whose first inked byte is at n (n >= 1): runs of 128 zeros, then the rest.
inline std::vector<uint8_t> PlainWhiteRun(int32_t n) {
    std::vector<uint8_t> out;
    for (; n > 128; n -= 128) out.insert(out.end(), {0x81, 0x00});
    out.insert(out.end(), {static_cast<uint8_t>(1 - n), 0x00});
    return out;
}

}  // namespace bjtest
