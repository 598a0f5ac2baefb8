// Line records: a white lead-in, the inked span in PackBits runs, and the end marker 0x80.
#include "commands/line_encoder.h"

#include <bit>
#include <cstring>

#include "platform/cpu_features.h"

namespace bandjet {
namespace {

constexpr int32_t kLongestRun = 128;

constexpr int32_t kLiteralMost = 128;      // a single byte may fill a literal to here
constexpr int32_t kLiteralPairMost = 127;  // a pair joins an open literal only up to here
// A literal that holds at most this many bytes takes any mix of single bytes and pairs without
// reaching either limit, so such stretches are copied whole.
constexpr int32_t kLiteralFree = 126;

// The neighbour mask of a span: bit j % 64 of word j / 64 is set where source[j] == source[j + 1]
// (j + 1 < n), and the word after the last is 0. One wide pass finds every pair and run of the
// span, so the coder below reads them off with bit scans instead of walking the bytes.
constexpr int32_t kMaskWords = 65536 / 64 + 1;

void MaskTail(const uint8_t* source, int32_t j, int32_t n, uint64_t* equal) {
    for (int32_t w = j / 64; w * 64 < n; ++w) {
        uint64_t bits = 0;
        for (int32_t k = 0; k < 64 && w * 64 + k + 1 < n; ++k)
            bits |= static_cast<uint64_t>(source[w * 64 + k] == source[w * 64 + k + 1]) << k;
        equal[w] = bits;
    }
}

#if defined(__SSE2__) && defined(__GNUC__)
__attribute__((target("avx2"))) void MaskNeighboursAvx2(const uint8_t* source, int32_t n, uint64_t* equal) {
    int32_t j = 0;
    for (; j + 65 <= n; j += 64) {
        const auto* p = source + j;
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
        const auto lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
        const auto hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
        equal[j / 64] = lo | static_cast<uint64_t>(hi) << 32;
    }
    MaskTail(source, j, n, equal);
}
#endif

void MaskNeighbours(const uint8_t* source, int32_t n, uint64_t* equal) {
    equal[(n + 63) / 64] = 0;
#if defined(__SSE2__) && defined(__GNUC__)
    if (CpuHasAvx2()) {
        MaskNeighboursAvx2(source, n, equal);
        return;
    }
#endif
    int32_t j = 0;
#if defined(__SSE2__)
    for (; j + 65 <= n; j += 64) {
        uint64_t bits = 0;
        for (int k = 0; k < 64; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + j + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + j + k + 1));
            bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << k;
        }
        equal[j / 64] = bits;
    }
#endif
    MaskTail(source, j, n, equal);
}

// The first j >= i that begins three equal bytes, or n when there is none. Called at a run
// boundary, that j is where a run of three or more begins.
inline int32_t FindTriple(const uint64_t* equal, int32_t i, int32_t n) {
    int32_t w = i >> 6;
    uint64_t triples = equal[w] & (equal[w] >> 1 | equal[w + 1] << 63) & (~uint64_t{0} << (i & 63));
    while (triples == 0) {
        if (++w * 64 >= n) return n;
        triples = equal[w] & (equal[w] >> 1 | equal[w + 1] << 63);
    }
    return w * 64 + std::countr_zero(triples);
}

// Whether source[i] == source[i + 1].
inline bool EqualAt(const uint64_t* equal, int32_t i) { return ((equal[i >> 6] >> (i & 63)) & 1) != 0; }

// Length of the run of equal bytes that starts at i, whose first bytes are known equal.
inline int32_t RunLength(const uint64_t* equal, int32_t i) {
    int32_t w = i >> 6;
    uint64_t ends = ~equal[w] & (~uint64_t{0} << (i & 63));
    while (ends == 0) ends = ~equal[++w];
    return w * 64 + std::countr_zero(ends) + 1 - i;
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

// Copies a literal stretch of m bytes (m <= 126) as 64 or 128 bytes, where source and destination
// have that much room: the bytes past the stretch are overwritten by what the coder writes next,
// or lie past the record's end, and a fixed-size copy saves the branches of an exact one.
inline void CopyStretchOver(uint8_t* destination, const uint8_t* source, int32_t m) {
#if defined(__SSE2__)
    const auto copy64 = [&](int32_t from) {
        for (int32_t k = from; k < from + 64; k += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k)));
        }
    };
    copy64(0);
    if (m > 64) copy64(64);
#else
    std::memcpy(destination, source, static_cast<size_t>(m));
#endif
}

// A fixed-size stretch copy reads and writes at most kCopyOver bytes; the coder's common step,
// which puts a pair and a literal header before its copy and a run after it, reads and writes at
// most kStepOver bytes from where it starts.
constexpr int32_t kCopyOver = 128;
constexpr int32_t kStepOver = kCopyOver + 4;

// One pass of the coder, writing (kWrite) or only counting. It takes the source as stretches of
// single bytes and pairs between runs of three or more, which the neighbour mask shows. A stretch
// goes into the open literal in one copy as long as the literal stays within kLiteralFree bytes;
// only the bytes near the literal's limits, a pair with no literal open and the runs themselves
// are taken one at a time, each by the coding rule that applies to it:
//   - a single byte joins the open literal, which closes at 128 bytes;
//   - a pair joins it while it then holds at most 127 bytes, else opens a new literal 01 x x;
//   - with no literal open a pair is a repeat run and a single byte opens a literal;
//   - a run of three or more closes the literal and repeats, cut into runs of 128 from the
//     front, a remainder of one byte opening a literal.
// The destination has room bytes; the coded span always fits them, and a stretch is copied with
// the fixed-size copy only while both sides have kCopyOver bytes left.
template <bool kWrite>
int32_t Code(uint8_t* destination, int32_t room, const uint8_t* source, int32_t n) {
    uint64_t equal[kMaskWords];
    MaskNeighbours(source, n, equal);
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
        const int32_t run = FindTriple(equal, i, n);
        if (header < 0 && run < n && i + kStepOver <= n && out + kStepOver <= room) {
            // The common step on inked lines: no literal open, a stretch of at most 126 bytes
            // that may begin with one pair, then a run of at most 128. The pair becomes a repeat,
            // the rest of the stretch one literal (or nothing when it is empty) and the run one
            // repeat, written with few branches on their sizes: the pair's bytes are written
            // in any case and only kept when there is a pair.
            int32_t m = run - i;
            const int32_t b = RunLength(equal, run);
            const int32_t pair = m != 0 && EqualAt(equal, i) ? 2 : 0;
            if constexpr (kWrite) {
                destination[out] = 0xFF;
                destination[out + 1] = source[i];
            }
            out += pair;
            i += pair;
            m -= pair;
            if (m <= kLiteralFree && !(m != 0 && EqualAt(equal, i)) && b <= kLongestRun) {
                if constexpr (kWrite) {
                    destination[out] = static_cast<uint8_t>(m - 1);
                    CopyStretchOver(destination + out + 1, source + i, m);
                }
                out += m != 0 ? m + 1 : 0;
                put(static_cast<uint8_t>(1 - b));
                put(source[run]);
                i = run + b;
                continue;
            }
        }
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
                    if constexpr (kWrite) {
                        if (out + kCopyOver <= room && i + kCopyOver <= n) {
                            CopyStretchOver(destination + out, source + i, m);
                        } else {
                            CopyStretch(destination + out, source + i, m);
                        }
                    }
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
        int32_t b = RunLength(equal, run);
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

uint16_t CodeSpan(uint8_t* destination, int32_t room, const uint8_t* source, uint16_t n) {
    return static_cast<uint16_t>(Code<true>(destination, room, source, n));
}

int32_t CodedSpanLength(const uint8_t* source, uint16_t n) { return Code<false>(nullptr, 0, source, n); }

void EncodeInkedLine(const LineMark& mark, BufferBlock* block, const uint8_t* data) {
    uint8_t* out = block->cursor;
    *out++ = kRecordStart;
    int32_t written = 0;
    if (mark.firstByte != 0) written += CodeWhiteRun(out, mark.firstByte);
    const auto room = static_cast<int32_t>(block->start + block->capacity - (out + written));
    written += CodeSpan(out + written, room, data + mark.firstByte,
                        static_cast<uint16_t>(mark.lastByte - mark.firstByte + 1));
    out[written] = kRecordEnd;
    block->cursor = out + written + 1;
    AddBandLength(2 + written, block);
}

int32_t InkedRecordSize(const LineMark& mark, const uint8_t* data, bool exact) {
    const int32_t n = mark.lastByte - mark.firstByte + 1;
    const int32_t white = mark.firstByte == 0 ? 0 : 2 * ((mark.firstByte + kLongestRun - 1) / kLongestRun);
    // Every literal header covers at least 126 bytes unless a repeat run follows it, which
    // saves more than the header costs; n / 32 leaves room to spare.
    const int32_t span = exact ? CodedSpanLength(data + mark.firstByte, static_cast<uint16_t>(n))
                               : n + 2 + n / 32;
    return 2 + white + span;
}

}  // namespace bandjet
