// Drives jobs through the exported calls and collects what each producing call hands back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bandjet/output.h"
#include "context/output_context.h"
#include "platform/memory.h"

namespace bjtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Repeat(uint8_t value, size_t n) { return Bytes(n, value); }

// ---- Settings ---------------------------------------------------------------------------------

// Settings value of each key digit, A to F.
inline constexpr int16_t kValuesA[17] = {0, 28, 16, 27, 7, 18, 8, 42, 50, 51, 54, 63, 68, 70, 71, 72, 160};
inline constexpr int16_t kValuesD[3] = {1, 2, 4};
inline constexpr int16_t kValuesF[4] = {15, 10, 5, 0};

struct Digits {
    int a, b, c, d, e, f;
};

inline Digits DigitsOfIndex(int index) {
    return {index / 216, index / 72 % 3, index / 36 % 2, index / 12 % 3, index / 4 % 3, index % 4};
}

inline int IndexOfDigits(Digits k) { return k.a * 216 + k.b * 72 + k.c * 36 + k.d * 12 + k.e * 4 + k.f; }

inline PrintSettings SettingsFor(int index, int16_t lineWidth = 256, int16_t pageModeFlag = 0) {
    PrintSettings s;
    std::memset(&s, 0, sizeof s);
    const Digits k = DigitsOfIndex(index);
    s.keyPartA = kValuesA[k.a];
    s.keyPartB = static_cast<int16_t>(k.b);
    s.keyPartC = static_cast<int16_t>(k.c);
    s.keyPartD = kValuesD[k.d];
    s.keyPartE = static_cast<int16_t>(k.e);
    s.keyPartF = kValuesF[k.f];
    s.pageModeFlag = pageModeFlag;
    s.lineWidth = lineWidth;
    return s;
}

// Mode indexes the tests use, by colour mode and pixel size.
inline constexpr int kCm1Bits1 = 0;     // C M Y k, 1 bit per pixel (L1)
inline constexpr int kCm1Bits2 = 1;     // L2
inline constexpr int kCm1Bits4 = 2;     // L4
inline constexpr int kCm2Bits1 = 20;    // K alone, L5
inline constexpr int kCm2Bits2 = 21;    // L6
inline constexpr int kCm2Bits4 = 22;    // L7
inline constexpr int kCm3Bits1 = 24;    // C M Y K, L1
inline constexpr int kCm4Bits2 = 97;    // C M Y K k, L8
inline constexpr int kCm4Bits4 = 98;    // L9
inline constexpr int kCm5 = 1947;       // eight planes from four level planes, L10
inline constexpr int kUnsupported = 3;

// ---- Expected command bytes -------------------------------------------------------------------

inline const Bytes kStart = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10};
inline const Bytes kSetK = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
inline const Bytes kSetSmallK = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x6B};
inline const Bytes kSetKk = {0x1B, 0x28, 0x4C, 0x02, 0x00, 0x4B, 0x6B};
inline const Bytes kSetCMYK = {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x4B};
inline const Bytes kSetCMYk = {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x6B};
inline const Bytes kSetCMYKk = {0x1B, 0x28, 0x4C, 0x05, 0x00, 0x43, 0x4D, 0x59, 0x4B, 0x6B};
inline const Bytes kSetEight = {0x1B, 0x28, 0x4C, 0x08, 0x00, 0x43, 0x4D, 0x59, 0x6B, 0xC3, 0xCD, 0xD9, 0xEB};
inline const Bytes kEmptyBand = {0x1B, 0x28, 0x46, 0x00, 0x00};
inline const Bytes kBlank = {0x00, 0x80};

inline Bytes Skip(int count) {
    return {0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}

inline Bytes Blanks(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.insert(b.end(), kBlank.begin(), kBlank.end());
    return b;
}

// A band command around the given line records.
inline Bytes Band(const Bytes& records) {
    Bytes b = {0x1B, 0x28, 0x46, static_cast<uint8_t>(records.size()), static_cast<uint8_t>(records.size() >> 8)};
    b.resize(b.size() + records.size());
    std::copy(records.begin(), records.end(), b.end() - static_cast<std::ptrdiff_t>(records.size()));
    return b;
}

// A band of 16 lines whose only inked line is lineInBand.
inline Bytes BandWithLine(int lineInBand, const Bytes& record) {
    return Band(Cat({Blanks(lineInBand), record, Blanks(15 - lineInBand)}));
}

// ---- Raster lines -----------------------------------------------------------------------------

// A raster line that owns its plane data. Planes not set stay null (no ink).
struct Line {
    RasterLine raster{};
    std::array<Bytes, OutputMaxSourcePlanes> data;

    explicit Line(int32_t number) { raster.lineNumber = number; }

    Line& Plane(int p, Bytes bytes, int16_t width, int16_t left = 0, int16_t right = 0) {
        data[p] = std::move(bytes);
        raster.planes[p] = {data[p].data(), width, left, right, 0};
        return *this;
    }
    // A plane whose window is the whole of its bytes at the given bits per pixel.
    Line& Full(int p, Bytes bytes, int bitsPerPixel) {
        const auto width = static_cast<int16_t>(bytes.size() * 8 / bitsPerPixel);
        return Plane(p, std::move(bytes), width);
    }
    // Caller memory the module must only read: the plane points at constant data.
    Line& External(int p, const uint8_t* bytes, int16_t width, int16_t left = 0, int16_t right = 0) {
        raster.planes[p] = {bytes, width, left, right, 0};
        return *this;
    }
    const RasterLine* get() const { return &raster; }

    // The planes point into data, so a copy would point into the original.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    Line(Line&&) = default;
};

// The record of a line whose only byte is 0x40.
inline const Bytes kInk = {0x00, 0x00, 0x40, 0x80};

// A line whose listed planes each hold the single byte 0x40, in a window of width pixels: 8 is
// the byte at 1 bit per pixel, 2 the byte at 4 bits.
inline Line Inked(int32_t number, std::initializer_list<int> planes = {0}, int16_t width = 8) {
    Line line(number);
    for (int p : planes) line.Plane(p, {0x40}, width);
    return line;
}

// ---- A job ------------------------------------------------------------------------------------

using Chunks = std::vector<Bytes>;

struct Output {
    int16_t status = 0;
    Chunks chunks;
    Bytes Joined() const {
        Bytes all;
        for (const Bytes& c : chunks) all.insert(all.end(), c.begin(), c.end());
        return all;
    }
};

inline std::vector<Bytes> ChunksOf(const OutputChunkList* list) {
    std::vector<Bytes> chunks;
    if (list == nullptr) return chunks;
    for (int i = 0; i < list->count; ++i)
        chunks.emplace_back(list->entries[i].data, list->entries[i].data + list->entries[i].length);
    return chunks;
}

// One context from OutputOpen to OutputClose. Checks at the end that nothing is left allocated.
class Job {
public:
    Job() {
        bandjet::testing::ResetAllocationHook();
        baseLive_ = bandjet::testing::LiveAllocations();
        opened_ = OutputOpen(&handle_);
    }
    ~Job() {
        OutputClose(&handle_);
        bandjet::testing::ResetAllocationHook();
        EXPECT_EQ(bandjet::testing::LiveAllocations(), baseLive_) << "allocations left after OutputClose";
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    int16_t opened() const { return opened_; }
    OutputHandle* handle() { return &handle_; }
    bandjet::OutputContext& ctx() { return *static_cast<bandjet::OutputContext*>(handle_); }
    int16_t state() { return ctx().sequence->state; }
    int16_t table() { return ctx().sequence->table; }
    int32_t baseLive() const { return baseLive_; }

    int16_t InitTwo(int index, int16_t pageModeFlag = 0, int16_t version = OutputInterfaceVersion) {
        const PrintSettings s = SettingsFor(index, 256, pageModeFlag);
        return OutputInitTwo(&handle_, &s, version);
    }
    int16_t InitPart(int index, int16_t lineWidth = 256, int16_t pageModeFlag = 0) {
        const PrintSettings s = SettingsFor(index, lineWidth, pageModeFlag);
        return OutputInitPart(&handle_, &s);
    }
    // Job and first page set up; fails the test when either call is refused.
    void Start(int index, int16_t lineWidth = 256, int16_t pageModeFlag = 0) {
        ASSERT_EQ(InitTwo(index, pageModeFlag), OutputOk);
        ASSERT_EQ(InitPart(index, lineWidth, pageModeFlag), OutputOk);
    }

    Output Produce(const Line& line) { return Collect(OutputProduceThree(&handle_, line.get(), &list_)); }
    Output Flush() { return Collect(OutputFlushThree(&handle_, &list_)); }
    Output FormFeed(int32_t feedLines) { return Collect(OutputFormFeedThree(&handle_, &list_, feedLines)); }
    int16_t Complete() { return OutputCompleteThree(&handle_); }

    // A producing call followed by its acknowledgement; both must succeed.
    Output ProduceAcked(const Line& line) { return Acked(Produce(line)); }
    Output FlushAcked() { return Acked(Flush()); }
    Output FormFeedAcked(int32_t feedLines) { return Acked(FormFeed(feedLines)); }

    const OutputChunkList* list() const { return list_; }

private:
    Output Collect(int16_t status) {
        Output out;
        out.status = status;
        if (status == OutputOk) out.chunks = ChunksOf(list_);
        return out;
    }
    Output Acked(Output out) {
        EXPECT_EQ(out.status, OutputOk);
        EXPECT_EQ(Complete(), OutputOk);
        return out;
    }

    OutputHandle handle_ = nullptr;
    const OutputChunkList* list_ = nullptr;
    int16_t opened_ = 0;
    int32_t baseLive_ = 0;
};

// After a flush's acknowledgement: no plane holds a band, staging area or scratch line, and only
// the six allocations of the open context remain.
inline void ExpectPageReleased(Job& job) {
    for (int p = 0; p < bandjet::kMaxPlanes; ++p) {
        EXPECT_EQ(job.ctx().planes[p].band.start, nullptr);
        EXPECT_EQ(job.ctx().stage[p].start, nullptr);
        EXPECT_EQ(job.ctx().scratch[p], nullptr);
    }
    EXPECT_EQ(bandjet::testing::LiveAllocations() - job.baseLive(), 6);
}

// The bytes a block holds from its start to its cursor.
inline Bytes BlockBytes(const bandjet::BufferBlock& block) { return Bytes(block.start, block.cursor); }

inline int32_t HeaderLength(const bandjet::BufferBlock& block) { return block.start[3] | block.start[4] << 8; }

inline bool SameMark(const bandjet::LineMark& a, const bandjet::LineMark& b) {
    return a.firstByte == b.firstByte && a.lastByte == b.lastByte && a.lineInBand == b.lineInBand &&
           a.lineNumber == b.lineNumber && a.bandNumber == b.bandNumber && a.blank == b.blank;
}

}  // namespace bjtest
