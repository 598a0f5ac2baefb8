// Colour mode 5: each 4-bit level plane feeds two output planes through their level tables.
#include <array>

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "intake/extent_scan.h"
#include "intake/line_intake.h"
#include "intake/line_position.h"
#include "platform/cpu_features.h"

namespace bandjet {

namespace {

// Output byte of each source byte, per output plane, for the 4-bit layout every mode-5 entry has.
constexpr std::array<std::array<uint8_t, 256>, 8> BuildByteTables() {
    std::array<std::array<uint8_t, 256>, 8> tables{};
    for (int k = 0; k < 8; ++k)
        for (unsigned v = 0; v < 256; ++v)
            tables[k][v] = static_cast<uint8_t>((LevelCode(k, v >> 4) << 4) | LevelCode(k, v & 15));
    return tables;
}
constexpr auto kByteTables = BuildByteTables();
static_assert(kByteTables[0][0x71] == 0x91 && kByteTables[4][0x71] == 0xA0);
static_assert(kByteTables[3][0x45] == 0x50 && kByteTables[7][0x45] == 0x50);

// The same tables by nibble, for splitting 32 bytes at a time: the code of a high nibble already
// shifted into place, and the code of a low nibble.
struct alignas(16) NibbleTables {
    uint8_t high[8][16];
    uint8_t low[8][16];
};
static_assert(sizeof(NibbleTables) == 256);
constexpr NibbleTables BuildNibbleTables() {
    NibbleTables tables{};
    for (int k = 0; k < 8; ++k)
        for (unsigned v = 0; v < 16; ++v) {
            tables.high[k][v] = static_cast<uint8_t>(LevelCode(k, v) << 4);
            tables.low[k][v] = LevelCode(k, v);
        }
    return tables;
}
constexpr NibbleTables kNibbleTables = BuildNibbleTables();

#if defined(__SSE2__) && defined(__GNUC__)
// Source bytes [from, to) through both planes' tables, 32 at a time; returns where it stopped.
__attribute__((target("avx2"))) int32_t SplitWide(const uint8_t* source, int32_t from, int32_t to, int kA,
                                                  uint8_t* outA, int kB, uint8_t* outB) {
    const auto* tables = reinterpret_cast<const __m128i*>(&kNibbleTables);
    const __m256i highA = _mm256_broadcastsi128_si256(_mm_load_si128(tables + kA));
    const __m256i highB = _mm256_broadcastsi128_si256(_mm_load_si128(tables + kB));
    const __m256i lowA = _mm256_broadcastsi128_si256(_mm_load_si128(tables + 8 + kA));
    const __m256i lowB = _mm256_broadcastsi128_si256(_mm_load_si128(tables + 8 + kB));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    for (; from + 32 <= to; from += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + from));
        const __m256i lo = _mm256_and_si256(bytes, nibble);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA + from),
                            _mm256_or_si256(_mm256_shuffle_epi8(highA, hi), _mm256_shuffle_epi8(lowA, lo)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outB + from),
                            _mm256_or_si256(_mm256_shuffle_epi8(highB, hi), _mm256_shuffle_epi8(lowB, lo)));
    }
    return from;
}

// As SplitWide over all of [from, to), at least 32 bytes: the last 32 bytes are split once more
// in one block, which writes the same output bytes again.
__attribute__((target("avx2"))) void SplitWideAll(const uint8_t* source, int32_t from, int32_t to, int kA,
                                                  uint8_t* outA, int kB, uint8_t* outB) {
    if (SplitWide(source, from, to, kA, outA, kB, outB) < to) SplitWide(source, to - 32, to, kA, outA, kB, outB);
}
#define BANDJET_SPLIT_AVX2 1
#endif

// The output window of plane k: its bytes 0 to outLen - 1 with the marks of the ink found in
// first..last; a width past 32767 only adds the zero byte of an odd width, so it is held at the
// largest pixel count the record takes.
void SetOutputWindow(OutputContext& context, int k, int32_t outLen) {
    LineWindow& window = context.windows[k];
    window.data = context.scratch[k];
    window.left = 0;
    window.right = 0;
    const int32_t width = outLen << 1;
    window.width = static_cast<int16_t>(width > 32767 ? 32767 : width);
}

void MarkOutputExtent(OutputContext& context, int k, int32_t first, int32_t last) {
    LineMark& mark = context.planes[k].current;
    mark.blank = ScanByteExtent(context.scratch[k], first, last, &mark.firstByte, &mark.lastByte);
}

// Splits source plane i into output planes i and i + 4, both at 4 bits per pixel (every
// colour-mode-5 entry has that layout): output byte j comes from source byte j through the
// plane's byte table. Only the inked extent of the source window is split; pixels outside the
// window count as level 0, and every level table maps level 0 to 0, so the output bytes outside
// that extent are zero by rule and are neither written nor read: the marks cover the extent only.
void SplitSource(OutputContext& context, int i, const RasterPlane& entry) {
    const int kA = i;
    const int kB = i + 4;
    const int32_t firstByte = entry.left >> 1;
    const int32_t lastPixel = entry.width - entry.right - 1;
    const int32_t lastByte = lastPixel >> 1;
    int32_t outLen = lastByte + 1;
    if (entry.width % 2 != 0) ++outLen;  // the odd width's extra byte, which is 0
    SetOutputWindow(context, kA, outLen);
    SetOutputWindow(context, kB, outLen);

    // The window's edge bytes with the pixels outside it cleared.
    const uint8_t* source = entry.data;
    const uint8_t leading = entry.left % 2 != 0 ? 0x0F : 0xFF;
    const uint8_t trailing = lastPixel % 2 == 0 ? 0xF0 : 0xFF;
    const uint8_t head = static_cast<uint8_t>(source[firstByte] & leading & (firstByte == lastByte ? trailing : 0xFF));
    const uint8_t tail = firstByte == lastByte ? head : static_cast<uint8_t>(source[lastByte] & trailing);

    // The source's inked extent a..b inside the window.
    int32_t a = firstByte;
    if (head == 0) {
        a = FirstNonZeroByte(source, firstByte + 1, lastByte);
        if (a == lastByte && tail == 0) a = lastByte + 1;
    }
    if (a > lastByte) {
        SetBlank(context.planes[kA].current);
        SetBlank(context.planes[kB].current);
        return;
    }
    int32_t b = lastByte;
    if (tail == 0) b = LastNonZeroByte(source, a, lastByte - 1);

    uint8_t* outA = context.scratch[kA];
    uint8_t* outB = context.scratch[kB];
    const uint8_t* tableA = kByteTables[kA].data();
    const uint8_t* tableB = kByteTables[kB].data();
    const auto splitByte = [&](int32_t j, uint8_t value) {
        outA[j] = tableA[value];
        outB[j] = tableB[value];
    };
    // The edge bytes go through their masks; the bytes between them unchanged.
    int32_t j = a;
    if (a == firstByte) splitByte(j++, head);
    const int32_t middleEnd = b == lastByte && b >= j ? b : b + 1;
#if defined(BANDJET_SPLIT_AVX2)
    if (middleEnd - j >= 32 && CpuHasAvx2()) {
        SplitWideAll(source, j, middleEnd, kA, outA, kB, outB);
        j = middleEnd;
    }
#endif
    for (; j < middleEnd; ++j) splitByte(j, source[j]);
    if (j == b) splitByte(j, tail);

    MarkOutputExtent(context, kA, a, b);
    MarkOutputExtent(context, kB, a, b);
}

}  // namespace

void SplitLevelPlanes(OutputContext& context, const RasterLine* line) {
    const LinePosition position = PositionOf(line->lineNumber, context.linesPerBand);
    for (int i = 0; i < context.sourcePlaneCount; ++i) {
        const RasterPlane& entry = line->planes[i];
        const int pair[2] = {i, i + 4};
        for (int k : pair) {
            context.windows[k].width = entry.width;
            context.windows[k].left = entry.left;
            context.windows[k].right = entry.right;
            SetLinePosition(context.planes[k].current, position);
        }
        if (EntryBlank(entry)) {
            for (int k : pair) SetBlank(context.planes[k].current);
            continue;
        }
        SplitSource(context, i, entry);
    }
}

}  // namespace bandjet
