// Line records: a white lead-in, the inked span in PackBits runs, and the end marker 0x80.
#include "commands/line_encoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bandjet {
namespace {

constexpr uint8_t kRecordStart = 0x00;
constexpr uint8_t kRecordEnd = 0x80;
constexpr int32_t kLongestRun = 128;

constexpr int32_t kLiteralMost = 128;      // a single byte may fill a literal to here
constexpr int32_t kLiteralPairMost = 127;  // a pair joins an open literal only up to here
// A literal that holds at most this many bytes takes any mix of single bytes and pairs without
// reaching either limit, so such stretches are copied whole.
constexpr int32_t kLiteralFree = 126;

// Index of the first j in [i, n - 2) that begins three equal bytes, or n when there is none.
// Called at a run boundary, that j is where a run of three or more begins.
inline int32_t FindTriple(const uint8_t* source, int32_t i, int32_t n) {
#if defined(__SSE2__)
    for (; i + 18 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 2));
        const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)));
        if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; i + 2 < n; ++i) {
        if (source[i] == source[i + 1] && source[i + 1] == source[i + 2]) return i;
    }
    return n;
}

// Length of the run of equal bytes that starts at i, whose first three bytes are known equal.
inline int32_t RunLength(const uint8_t* source, int32_t i, int32_t n) {
    const uint8_t x = source[i];
    int32_t j = i + 3;
#if defined(__SSE2__)
    const __m128i value = _mm_set1_epi8(static_cast<char>(x));
    for (; j + 16 <= n; j += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + j));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value))) & 0xFFFFu;
        if (differ != 0) return j + __builtin_ctz(differ) - i;
    }
#endif
    while (j < n && source[j] == x) ++j;
    return j - i;
}

// Copies the m bytes of a literal stretch (m <= 126) in 16-byte moves, the last one overlapping the
// one before it, and short stretches in two overlapping moves: stretches between runs are short,
// and a string-copy instruction or a call costs more than the copy.
inline void CopyStretch(uint8_t* destination, const uint8_t* source, int32_t m) {
#if defined(__SSE2__)
    if (m >= 16) {
        for (int32_t k = 0; k + 16 < m; k += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + m - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + m - 16)));
        return;
    }
#endif
    if (m >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, source, 8);
        std::memcpy(&tail, source + m - 8, 8);
        std::memcpy(destination, &head, 8);
        std::memcpy(destination + m - 8, &tail, 8);
    } else if (m >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, source, 4);
        std::memcpy(&tail, source + m - 4, 4);
        std::memcpy(destination, &head, 4);
        std::memcpy(destination + m - 4, &tail, 4);
    } else {
        for (int32_t k = 0; k < m; ++k) destination[k] = source[k];
    }
}

// One pass of the coder, writing (kWrite) or only counting. It takes the source as stretches of
// single bytes and pairs between runs of three or more, which the wide compares find. A stretch
// goes into the open literal in one copy as long as the literal stays within kLiteralFree bytes;
// only the bytes near the literal's limits, a pair with no literal open and the runs themselves
// are taken one at a time, each by the coding rule that applies to it:
//   - a single byte joins the open literal, which closes at 128 bytes;
//   - a pair joins it while it then holds at most 127 bytes, else opens a new literal 01 x x;
//   - with no literal open a pair is a repeat run and a single byte opens a literal;
//   - a run of three or more closes the literal and repeats, cut into runs of 128 from the
//     front, a remainder of one byte opening a literal.
template <bool kWrite>
int32_t Code(uint8_t* destination, const uint8_t* source, int32_t n) {
    int32_t out = 0;
    int32_t header = -1;  // position of the open literal's header, -1 when none is open
    int32_t length = 0;   // bytes in the open literal
    auto put = [&](uint8_t byte) {
        if constexpr (kWrite) destination[out] = byte;
        ++out;
    };
    auto openLiteral = [&] {
        header = out;
        put(0);
        length = 0;
    };
    auto setHeader = [&] {
        if constexpr (kWrite) destination[header] = static_cast<uint8_t>(length - 1);
    };
    for (int32_t i = 0; i < n;) {
        const int32_t run = FindTriple(source, i, n);
        while (i < run) {
            if (header < 0) {
                // With no literal open a pair repeats and a single byte opens a literal.
                if (i + 1 < run && source[i + 1] == source[i]) {
                    put(0xFF);
                    put(source[i]);
                    i += 2;
                    continue;
                }
                openLiteral();
            }
            if (length < kLiteralFree) {
                // No byte of the stretch reaches a limit: copy it, but never half a pair.
                int32_t m = run - i < kLiteralFree - length ? run - i : kLiteralFree - length;
                if (i + m < run && source[i + m - 1] == source[i + m]) --m;
                if (m > 0) {
                    if constexpr (kWrite) CopyStretch(destination + out, source + i, m);
                    out += m;
                    i += m;
                    length += m;
                    setHeader();
                    continue;
                }
            }
            // At the literal's limits, one single byte or pair at a time.
            const uint8_t x = source[i];
            const bool pair = i + 1 < run && source[i + 1] == x;
            if (pair && length + 2 > kLiteralPairMost) openLiteral();
            put(x);
            ++length;
            if (pair) {
                put(x);
                ++length;
            }
            setHeader();
            i += pair ? 2 : 1;
            if (length == kLiteralMost) header = -1;
        }
        if (run >= n) break;

        const uint8_t x = source[run];
        int32_t b = RunLength(source, run, n);
        i = run + b;
        header = -1;
        for (; b > kLongestRun; b -= kLongestRun) {
            put(0x81);
            put(x);
        }
        if (b >= 2) {
            put(static_cast<uint8_t>(1 - b));
            put(x);
        } else {
            openLiteral();
            put(x);
            length = 1;
            setHeader();
        }
    }
    return out;
}

}  // namespace

int32_t BandLength(const BufferBlock* block) { return block->start[3] | (block->start[4] << 8); }

void AddBandLength(int32_t count, BufferBlock* block) {
    const int32_t length = (BandLength(block) + count) & 0xFFFF;
    block->start[3] = static_cast<uint8_t>(length & 0xFF);
    block->start[4] = static_cast<uint8_t>(length >> 8);
}

void AppendBlankRecord(BufferBlock* block) {
    block->cursor[0] = kRecordStart;
    block->cursor[1] = kRecordEnd;
    block->cursor += kBlankRecordSize;
    AddBandLength(kBlankRecordSize, block);
}

uint16_t CodeWhiteRun(uint8_t* destination, int32_t n) {
    uint8_t* out = destination;
    for (; n > kLongestRun; n -= kLongestRun) {
        *out++ = 0x81;
        *out++ = 0x00;
    }
    *out++ = static_cast<uint8_t>(1 - n);
    *out++ = 0x00;
    return static_cast<uint16_t>(out - destination);
}

uint16_t CodeSpan(uint8_t* destination, const uint8_t* source, uint16_t n) {
    return static_cast<uint16_t>(Code<true>(destination, source, n));
}

int32_t CodedSpanLength(const uint8_t* source, uint16_t n) { return Code<false>(nullptr, source, n); }

void EncodeLine(const LineMark& mark, BufferBlock* block, const uint8_t* data) {
    if (mark.blank == kLineBlank) {
        AppendBlankRecord(block);
        return;
    }
    uint8_t* out = block->cursor;
    *out++ = kRecordStart;
    int32_t written = 0;
    if (mark.firstByte != 0) written += CodeWhiteRun(out, mark.firstByte);
    written += CodeSpan(out + written, data + mark.firstByte,
                        static_cast<uint16_t>(mark.lastByte - mark.firstByte + 1));
    out[written] = kRecordEnd;
    block->cursor = out + written + 1;
    AddBandLength(2 + written, block);
}

int32_t RecordSize(const LineMark& mark, const uint8_t* data, bool exact) {
    if (mark.blank == kLineBlank) return kBlankRecordSize;
    const int32_t n = mark.lastByte - mark.firstByte + 1;
    const int32_t white = mark.firstByte == 0 ? 0 : 2 * ((mark.firstByte + kLongestRun - 1) / kLongestRun);
    // Every literal header covers at least 126 bytes unless a repeat run follows it, which
    // saves more than the header costs; n / 32 leaves room to spare.
    const int32_t span = exact ? CodedSpanLength(data + mark.firstByte, static_cast<uint16_t>(n))
                               : n + 2 + n / 32;
    return 2 + white + span;
}

}  // namespace bandjet
