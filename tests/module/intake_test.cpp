// Taking raster lines in: windows, edge masks and line marks in colour modes 1 to 4, and the
// level split of colour mode 5.
#include <algorithm>
#include <random>

#include "intake/line_intake.h"
#include "cpu_paths.h"
#include "job_fixture.h"

namespace bjtest {
namespace {

// The line mark and window bytes a plane must have for the bytes it should keep: blank with no
// extent when none is inked, else the first and last inked byte, and those bytes in the window.
void ExpectMarkFor(const bandjet::LineMark& mark, const Bytes& want, const uint8_t* window) {
    const auto inked = std::find_if(want.begin(), want.end(), [](uint8_t b) { return b != 0; });
    if (inked == want.end()) {
        ASSERT_EQ(mark.blank, bandjet::kLineBlank);
        ASSERT_EQ(mark.firstByte, 0);
        ASSERT_EQ(mark.lastByte, 0);
        return;
    }
    const auto first = static_cast<int32_t>(inked - want.begin());
    int32_t last = static_cast<int32_t>(want.size()) - 1;
    while (want[static_cast<size_t>(last)] == 0) --last;
    ASSERT_EQ(mark.blank, bandjet::kLineInked);
    ASSERT_EQ(mark.firstByte, first);
    ASSERT_EQ(mark.lastByte, last);
    ASSERT_EQ(Bytes(window + first, window + last + 1), Bytes(want.begin() + first, want.begin() + last + 1));
}

// A random plane line of 1 to maxWidth pixels, perByte to a byte: its window edges, each 0 a
// third of the time, and bytes with no pixels, a few, half or all inked. With mayRound, a draw
// after the width decides whether the window is widened to whole bytes.
struct RandomLine {
    int16_t width, left, right;
    Bytes bytes;
};
RandomLine MakeRandomLine(std::mt19937& random, int maxWidth, int perByte, bool mayRound) {
    RandomLine r;
    r.width = static_cast<int16_t>(1 + random() % static_cast<uint32_t>(maxWidth));
    const bool whole = mayRound && random() % 2 == 0;
    r.left = static_cast<int16_t>(random() % 3 == 0 ? 0 : random() % (r.width + 1));
    r.right = static_cast<int16_t>(random() % 3 == 0 ? 0 : random() % (r.width - r.left + 1));
    if (whole) {
        r.left = static_cast<int16_t>(r.left / perByte * perByte);
        r.right = static_cast<int16_t>(r.right + (r.width - r.right) % perByte);
    }
    r.bytes.resize(static_cast<size_t>((r.width + perByte - 1) / perByte));
    const uint32_t density = random() % 4;  // none, a few pixels, half, all
    for (auto& b : r.bytes) {
        const bool inked = density == 3 || (density == 2 && random() % 2) || (density == 1 && random() % 64 == 0);
        b = inked ? static_cast<uint8_t>(random()) : 0;
    }
    return r;
}

// The record line 0 of a one-line K-only page gets, or empty when the page sends nothing.
Bytes RecordOfOneLinePage(int index, Line& line) {
    Job job;
    job.Start(index, 4096);
    job.ProduceAcked(line);
    const Output out = job.FlushAcked();
    if (out.chunks.empty()) return {};
    EXPECT_EQ(out.chunks.size(), 2u);
    const Bytes& band = out.chunks.back();
    EXPECT_GE(band.size(), 5u + 30u);
    return Bytes(band.begin() + 5, band.end() - 30);
}

TEST(DirectIntake, WindowMasksTheEdgeBytes) {
    struct Case {
        const char* name;
        int index;
        Bytes data;
        int16_t width, left, right;
        Bytes record;  // empty: the line is blank
    };
    const Case cases[] = {
        {"1 bit, pixels 3 to 12", kCm2Bits1, {0xFF, 0xFF}, 16, 3, 3, {0x00, 0x01, 0x1F, 0xF8, 0x80}},
        {"2 bits, pixels 2 to 5", kCm2Bits2, {0xFF, 0xFF}, 8, 2, 2, {0x00, 0x01, 0x0F, 0xF0, 0x80}},
        {"4 bits, pixel 1", kCm2Bits4, {0xAB, 0xCD}, 4, 1, 2, {0x00, 0x00, 0x0B, 0x80}},
        {"1 bit, span inside a byte", kCm2Bits1, {0xFF}, 8, 2, 3, {0x00, 0x00, 0x38, 0x80}},
        {"1 bit, whole bytes", kCm2Bits1, {0x00, 0x00, 0xFF, 0xFF, 0x00}, 40, 0, 0, {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x80}},
        {"1 bit, inked window at byte offset", kCm2Bits1, {0xFF, 0xFF, 0xFF}, 24, 9, 0,
         {0x00, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0x80}},
        {"null data", kCm2Bits1, {}, 16, 0, 0, {}},
        {"left equals width", kCm2Bits1, {0xFF, 0xFF}, 16, 16, 0, {}},
        {"window without pixels", kCm2Bits1, {0xFF, 0xFF}, 16, 10, 8, {}},
        {"bits only outside the window", kCm2Bits1, {0x81}, 8, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(0);
        line.Plane(0, c.data, c.width, c.left, c.right);
        if (c.data.empty()) line.raster.planes[0].data = nullptr;
        EXPECT_EQ(RecordOfOneLinePage(c.index, line), c.record);
    }
}

TEST(DirectIntake, MarksHoldSpanBlankFlagAndLinePosition) {
    Job job;
    job.Start(kCm1Bits1);
    Line line(37);
    line.Plane(0, {0x00, 0x00, 0x3C, 0x00, 0x01}, 40).Plane(1, {0xFF}, 8, 8, 0).Plane(3, {0x10}, 8);
    ASSERT_EQ(job.Produce(line).status, OutputOk);
    const auto& ctx = job.ctx();
    const auto& m0 = ctx.planes[0].current;
    EXPECT_EQ(m0.firstByte, 2);
    EXPECT_EQ(m0.lastByte, 4);
    EXPECT_EQ(m0.blank, bandjet::kLineInked);
    for (int p = 0; p < 4; ++p) {
        const auto& m = ctx.planes[p].current;
        EXPECT_EQ(m.lineInBand, 5) << p;
        EXPECT_EQ(m.lineNumber, 37) << p;
        EXPECT_EQ(m.bandNumber, 2) << p;
    }
    for (int p : {1, 2}) {
        EXPECT_EQ(ctx.planes[p].current.blank, bandjet::kLineBlank) << p;
        EXPECT_EQ(ctx.planes[p].current.firstByte, 0) << p;
        EXPECT_EQ(ctx.planes[p].current.lastByte, 0) << p;
    }
    EXPECT_EQ(ctx.planes[3].current.blank, bandjet::kLineInked);
    EXPECT_EQ(ctx.planes[3].current.firstByte, 0);
    EXPECT_EQ(ctx.planes[3].current.lastByte, 0);
    EXPECT_EQ(ctx.windows[1].width, 8);
    EXPECT_EQ(ctx.windows[1].left, 8);
}

// The direct intake against a pixel oracle at every pixel size: the span runs from the first to
// the last byte with an inked pixel inside the window, and its bytes carry exactly the window's
// pixels. Windows of whole bytes and windows that cut bytes, sparse lines and dense ones.
TEST(DirectIntake, SameSpansAsAPixelOracle) {
    OnEveryCpuPath([] {
        for (const int index : {kCm1Bits1, kCm1Bits2, kCm1Bits4}) {
            Job job;
            job.Start(index, 1200);
            const int bits = index == kCm1Bits1 ? 1 : index == kCm1Bits2 ? 2 : 4;
            const int perByte = 8 / bits;
            std::mt19937 random(static_cast<uint32_t>(index + 5));
            for (int32_t number = 0; number < 600; ++number) {
                Line line(number);
                const auto [width, left, right, bytes] = MakeRandomLine(random, 1200, perByte, true);
                line.Plane(0, bytes, width, left, right);
                ASSERT_EQ(job.Produce(line).status, OutputOk);

                Bytes want(bytes.size(), 0);
                const unsigned mask = (1u << bits) - 1;
                for (int x = left; x < width - right; ++x) {
                    const int shift = 8 - bits * (x % perByte + 1);
                    want[x / perByte] = static_cast<uint8_t>(want[x / perByte] | (bytes[x / perByte] & (mask << shift)));
                }
                const auto& mark = job.ctx().planes[0].current;
                SCOPED_TRACE(testing::Message() << bits << " bits, line " << number << " width " << width << " left "
                                                << left << " right " << right);
                ASSERT_NO_FATAL_FAILURE(ExpectMarkFor(mark, want, job.ctx().windows[0].data));
                ASSERT_EQ(line.data[0], bytes) << "the caller's line is only read";
                job.Complete();
            }
        }
    });
}

// The eight records line 0 of a one-line colour-mode-5 page gets; empty for a plane without ink.
std::array<Bytes, 8> SplitRecords(Line& line) {
    std::array<Bytes, 8> records;
    Job job;
    job.Start(kCm5, 4096);
    job.ProduceAcked(line);
    const Output out = job.FlushAcked();
    if (out.chunks.empty()) return records;
    EXPECT_EQ(out.chunks.size(), 9u);
    if (out.chunks.size() != 9u) return records;
    EXPECT_EQ(out.chunks[0], kSetEight);
    for (int p = 0; p < 8; ++p) {
        const Bytes& band = out.chunks[p + 1];
        if (band == kEmptyBand) continue;
        EXPECT_GE(band.size(), 35u);
        EXPECT_EQ(Bytes(band.end() - 30, band.end()), Blanks(15));
        records[p] = Bytes(band.begin() + 5, band.end() - 30);
    }
    return records;
}

Bytes OneByte(uint8_t b) { return {0x00, 0x00, b, 0x80}; }

// The level tables of the eight output planes and the levels each one looks up.
const uint8_t kLevels[8][8] = {{0, 1, 2, 2, 5, 5, 7, 9}, {0, 0, 3, 4, 5, 6, 8, 10}, {0, 1, 2, 2, 5, 5, 7, 8},
                               {0, 0, 3, 4, 5, 0, 0, 0}, {0, 0, 3, 4, 5, 6, 8, 10}, {0, 1, 2, 2, 5, 5, 7, 9},
                               {0, 0, 3, 4, 5, 6, 6, 8}, {0, 1, 2, 2, 5, 0, 0, 0}};
const unsigned kCounts[8] = {8, 8, 8, 5, 8, 8, 8, 5};

TEST(PlaneSplit, LevelTables) {
    {
        SCOPED_TRACE("cyan 0x71");
        Line line(0);
        line.Plane(0, {0x71}, 2);
        const auto r = SplitRecords(line);
        EXPECT_EQ(r[0], OneByte(0x91));
        EXPECT_EQ(r[4], OneByte(0xA0));
        for (int p : {1, 2, 3, 5, 6, 7}) EXPECT_TRUE(r[p].empty()) << p;
    }
    {
        SCOPED_TRACE("black 0x45");
        Line line(0);
        line.Plane(3, {0x45}, 2);
        const auto r = SplitRecords(line);
        EXPECT_EQ(r[3], OneByte(0x50));
        EXPECT_EQ(r[7], OneByte(0x50));
    }
    {
        SCOPED_TRACE("every level of every source plane");
        for (int source = 0; source < 4; ++source) {
            for (unsigned level = 1; level < 16; ++level) {
                Line line(0);
                line.Plane(source, {static_cast<uint8_t>(level << 4 | level)}, 2);
                const auto r = SplitRecords(line);
                for (int k : {source, source + 4}) {
                    const uint8_t want = level < kCounts[k] ? kLevels[k][level] : 0;
                    EXPECT_EQ(r[k], want == 0 ? Bytes{} : OneByte(static_cast<uint8_t>(want << 4 | want)))
                        << "source " << source << " level " << level << " plane " << k;
                }
            }
        }
    }
}

TEST(PlaneSplit, LevelTableRowsAreTheConstantTable) {
    const uint8_t letters[8] = {0x43, 0x4D, 0x59, 0x6B, 0xC3, 0xCD, 0xD9, 0xEB};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(bandjet::PlaneSplitTable[k].sourcePlane, k % 4);
        EXPECT_EQ(bandjet::PlaneSplitTable[k].levelCount, static_cast<int16_t>(kCounts[k]));
        EXPECT_EQ(bandjet::PlaneSplitTable[k].letter, letters[k]);
        for (int v = 0; v < 8; ++v) EXPECT_EQ(bandjet::PlaneSplitTable[k].levels[v], kLevels[k][v]) << k << " " << v;
    }
}

TEST(PlaneSplit, WindowsMarksAndBlankSources) {
    Job job;
    job.Start(kCm5);
    Line line(37);
    // cyan: level 1 only, which gives output plane 4 nothing; odd width; magenta null; yellow empty window
    line.Plane(0, {0x00, 0x10}, 3).Plane(2, {0x77}, 2, 2, 0);
    ASSERT_EQ(job.Produce(line).status, OutputOk);
    const auto& ctx = job.ctx();
    EXPECT_EQ(ctx.planes[0].current.blank, bandjet::kLineInked);
    EXPECT_EQ(ctx.planes[0].current.firstByte, 1);
    EXPECT_EQ(ctx.planes[0].current.lastByte, 1);
    EXPECT_EQ(ctx.windows[0].width, 6) << "odd width: one more output byte";
    EXPECT_EQ(ctx.windows[0].left, 0);
    EXPECT_EQ(ctx.windows[0].right, 0);
    for (int k = 1; k < 8; ++k) {
        SCOPED_TRACE(testing::Message() << "plane " << k);
        EXPECT_EQ(ctx.planes[k].current.blank, bandjet::kLineBlank);
        EXPECT_EQ(ctx.planes[k].current.firstByte, 0);
        EXPECT_EQ(ctx.planes[k].current.lastByte, 0);
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(ctx.planes[k].current.lineInBand, 5);
        EXPECT_EQ(ctx.planes[k].current.bandNumber, 2);
        EXPECT_EQ(ctx.planes[k].current.lineNumber, 37);
    }
}

TEST(PlaneSplit, EveryOutputByteFollowsItsSourceByte) {
    // A line of mixed levels: output byte j = T(high nibble) << 4 | T(low nibble).
    Bytes cyan;
    for (int i = 0; i < 64; ++i) cyan.push_back(static_cast<uint8_t>((i * 37 + 11) & 0xFF));
    cyan.front() = 0x12;
    cyan.back() = 0x34;
    Line line(0);
    line.Full(0, cyan, 4);
    const auto r = SplitRecords(line);
    for (int k : {0, 4}) {
        Bytes want;
        for (uint8_t b : cyan)
            want.push_back(static_cast<uint8_t>(bandjet::LevelCode(k, b >> 4) << 4 | bandjet::LevelCode(k, b & 0x0F)));
        // decode the record back and compare the plane's whole line
        ASSERT_GE(r[k].size(), 2u);
        Bytes line_bytes;
        size_t at = 1;
        while (at < r[k].size() && r[k][at] != 0x80) {
            const uint8_t h = r[k][at++];
            if (h < 0x80) {
                line_bytes.insert(line_bytes.end(), r[k].begin() + static_cast<long>(at),
                                  r[k].begin() + static_cast<long>(at + h + 1));
                at += h + 1u;
            } else {
                line_bytes.insert(line_bytes.end(), 257u - h, r[k][at++]);
            }
        }
        while (!want.empty() && want.back() == 0) want.pop_back();
        EXPECT_EQ(line_bytes, want) << "plane " << k;
    }
}

TEST(PlaneSplit, WidestOddLineKeepsItsLastPixel) {
    // 32767 pixels split into 16385 output bytes, one past the largest window width a record
    // holds; the last pixel must still print.
    Job job;
    job.Start(kCm5, 32767);
    Bytes cyan(16384, 0x00);
    cyan.back() = 0x70;  // level 7 at pixel 32766
    Line line(0);
    line.Plane(0, cyan, 32767);
    ASSERT_EQ(job.Produce(line).status, OutputOk);
    const auto& mark = job.ctx().planes[0].current;
    EXPECT_EQ(mark.blank, bandjet::kLineInked);
    EXPECT_EQ(mark.firstByte, 16383);
    EXPECT_EQ(mark.lastByte, 16383);
    EXPECT_EQ(job.ctx().windows[0].width, 32767);
    job.Complete();
}

// The split against a pixel-by-pixel oracle: every output pixel is its plane's code for the
// source level of the pixel inside the window, level 0 outside it. Lines of random widths and
// windows, sparse and dense, as the wide split and the extent search meet them.
TEST(PlaneSplit, SameLinesAsAPixelOracle) {
    OnEveryCpuPath([] {
        Job job;
        job.Start(kCm5, 700);
        std::mt19937 random(99);
        for (int32_t number = 0; number < 1500; ++number) {
            Line line(number);
            struct Window {
                int16_t width, left, right;
            } windows[4];
            for (int i = 0; i < 4; ++i) {
                RandomLine r = MakeRandomLine(random, 700, 2, false);
                windows[i] = {r.width, r.left, r.right};
                line.Plane(i, std::move(r.bytes), r.width, r.left, r.right);
            }
            ASSERT_EQ(job.Produce(line).status, OutputOk);
            for (int k = 0; k < 8; ++k) {
                const int i = k % 4;
                const Window& w = windows[i];
                Bytes want((w.width + 1) / 2 + (w.width % 2), 0);
                for (int x = w.left; x < w.width - w.right; ++x) {
                    const unsigned level = (line.data[i][x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                    want[x / 2] = static_cast<uint8_t>(want[x / 2] | bandjet::LevelCode(k, level) << (x % 2 ? 0 : 4));
                }
                const auto inked = std::find_if(want.begin(), want.end(), [](uint8_t b) { return b != 0; });
                const auto& mark = job.ctx().planes[k].current;
                SCOPED_TRACE(testing::Message() << "line " << number << " plane " << k << " width " << w.width
                                                << " left " << w.left << " right " << w.right);
                if (w.left + w.right >= w.width) {
                    ASSERT_EQ(mark.blank, bandjet::kLineBlank);
                    continue;
                }
                ASSERT_NO_FATAL_FAILURE(ExpectMarkFor(mark, want, job.ctx().windows[k].data));
                if (inked == want.end()) continue;
                const int32_t outLen = ((w.width - w.right - 1) >> 1) + 1 + w.width % 2;  // through the window's last byte
                ASSERT_EQ(job.ctx().windows[k].width, std::min<int32_t>(32767, outLen * 2));
            }
            job.Complete();
        }
    });
}

}  // namespace
}  // namespace bjtest
