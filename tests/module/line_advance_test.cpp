// The decision per finished band: skipped, or sent under its plane set, in every colour mode.
#include "commands/line_advance.h"
#include "commands/line_encoder.h"
#include "job_fixture.h"

namespace bjtest {
namespace {

// The inked line of these tests: a window of two pixels, one byte at 4 bits per pixel too.
Line InkedLine(int32_t number, std::initializer_list<int> planes) { return Inked(number, planes, 2); }

// Band b's record for a line at the band's first line.
Bytes InkBand() { return BandWithLine(0, kInk); }

TEST(LineAdvance, PlaneSetsFollowTheInkedPlanesInColourModeThree) {
    Job job;
    job.Start(kCm3Bits1);
    EXPECT_EQ(job.ProduceAcked(InkedLine(0, {3})).chunks, Chunks{kStart});
    // Band 0 had ink in the K plane alone.
    EXPECT_EQ(job.ProduceAcked(InkedLine(16, {0, 3})).chunks, (Chunks{kSetK, InkBand()}));
    EXPECT_EQ(job.ctx().planeSetState, 1);
    // Band 1 had ink in planes 0 and 3: all four planes, the empty ones as bare headers.
    EXPECT_EQ(job.ProduceAcked(InkedLine(32, {2})).chunks,
              (Chunks{kSetCMYK, InkBand(), kEmptyBand, kEmptyBand, InkBand()}));
    EXPECT_EQ(job.ctx().planeSetState, 4);
    // Band 2, plane 2 alone: still plane set 4, no plane-set command.
    EXPECT_EQ(job.FlushAcked().chunks, (Chunks{kEmptyBand, kEmptyBand, InkBand(), kEmptyBand}));
}

struct SetCase {
    const char* name;
    int index;
    std::vector<int> inked;
    Chunks sent;  // after the plane-set command: the band commands
    Bytes planeSet;
};

TEST(LineAdvance, EveryPlaneSetFormInItsColourMode) {
    const SetCase cases[] = {
        {"cm2 K", kCm2Bits1, {0}, {InkBand()}, kSetK},
        {"cm1 k plane", kCm1Bits1, {3}, {InkBand()}, kSetSmallK},
        {"cm1 all", kCm1Bits1, {0}, {InkBand(), kEmptyBand, kEmptyBand, kEmptyBand}, kSetCMYk},
        {"cm1 all with k", kCm1Bits1, {1, 3}, {kEmptyBand, InkBand(), kEmptyBand, InkBand()}, kSetCMYk},
        {"cm3 K plane", kCm3Bits1, {3}, {InkBand()}, kSetK},
        {"cm3 all", kCm3Bits1, {2}, {kEmptyBand, kEmptyBand, InkBand(), kEmptyBand}, kSetCMYK},
        {"cm4 K and k", kCm4Bits2, {3, 4}, {InkBand(), InkBand()}, kSetKk},
        {"cm4 K", kCm4Bits2, {3}, {InkBand()}, kSetK},
        {"cm4 k", kCm4Bits2, {4}, {InkBand()}, kSetSmallK},
        {"cm4 all", kCm4Bits4, {0, 4}, {InkBand(), kEmptyBand, kEmptyBand, kEmptyBand, InkBand()}, kSetCMYKk},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.Start(c.index);
        Line line(0);
        for (int p : c.inked) line.Plane(p, {0x40}, 2);
        job.ProduceAcked(line);
        Chunks want = {c.planeSet};
        want.insert(want.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(job.FlushAcked().chunks, want);
    }
}

TEST(LineAdvance, ColourModeFiveSendsAllEightPlanes) {
    Job job;
    job.Start(kCm5);
    Line line(0);
    line.Plane(3, {0x30}, 2);  // black level 3: codes 4 and 2
    job.ProduceAcked(line);
    Chunks want = {kSetEight};
    for (int p = 0; p < 8; ++p)
        want.push_back(p == 3 ? BandWithLine(0, {0x00, 0x00, 0x40, 0x80})
                       : p == 7 ? BandWithLine(0, {0x00, 0x00, 0x20, 0x80})
                                : kEmptyBand);
    EXPECT_EQ(job.FlushAcked().chunks, want);
}

// Band blocks filled directly, for what no raster line reaches: in colour mode 5 no level inks
// output plane 3 without plane 7.
TEST(LineAdvance, ColourModeFiveWithInkInPlaneThreeAloneUsesTheSmallKForm) {
    Job job;
    job.Start(kCm5);
    auto& ctx = job.ctx();
    const Bytes data = {0x40};
    for (int p = 0; p < 8; ++p) {
        for (int line = 0; line < 16; ++line) {
            if (p == 3 && line == 0) {
                bandjet::EncodeLine({0, 0, 0, 0, 0, -2}, &ctx.planes[p].band, data.data());
            } else {
                bandjet::AppendBlankRecord(&ctx.planes[p].band);
            }
        }
        ctx.planes[p].emitted.lineInBand = 15;  // as completing the band leaves it
    }
    ctx.chunkHolder->list->count = 0;
    bandjet::LineAdvance(ctx);
    const OutputChunkList view{ctx.chunkHolder->list->count, {}, ctx.chunkHolder->entries};
    EXPECT_EQ(ChunksOf(&view), (Chunks{kSetSmallK, BandWithLine(0, kInk)}));
    EXPECT_EQ(ctx.planeSetState, 2);
    for (int p = 0; p < 8; ++p) {
        if (p != 3) {
            EXPECT_EQ(BlockBytes(ctx.planes[p].band), kEmptyBand) << p;
        }
    }
}

TEST(LineAdvance, WithoutPlanesEveryBandIsPending) {
    Job job;
    auto& ctx = job.ctx();
    ctx.chunkHolder->list->count = 0;
    bandjet::LineAdvance(ctx);
    bandjet::LineAdvance(ctx);
    EXPECT_EQ(ctx.pendingSkip, 2);
    EXPECT_EQ(ctx.chunkHolder->list->count, 0);
}

TEST(LineAdvance, BandWithInkOnlyOnLineThree) {
    Job job;
    job.Start(kCm2Bits1);
    Line line(3);
    line.Full(0, {0x00, 0x00, 0x00, 0x00, 0x05, 0x05, 0x05}, 1);
    job.ProduceAcked(line);
    const Bytes band = Cat({{0x1B, 0x28, 0x46, 0x24, 0x00}, Blanks(3), {0x00, 0xFD, 0x00, 0xFE, 0x05, 0x80}, Blanks(12)});
    EXPECT_EQ(job.FlushAcked().chunks, (Chunks{kSetK, band}));
}

TEST(LineAdvance, KOnlyModeAnnouncesItsPlaneSetOncePerPage) {
    Job job;
    job.Start(kCm2Bits1);
    job.ProduceAcked(InkedLine(0, {0}));
    EXPECT_EQ(job.ProduceAcked(InkedLine(16, {0})).chunks, (Chunks{kSetK, InkBand()}));
    EXPECT_EQ(job.ProduceAcked(InkedLine(32, {0})).chunks, (Chunks{InkBand()}));
    EXPECT_EQ(job.FlushAcked().chunks, (Chunks{InkBand()}));
}

TEST(LineAdvance, BlankBandOnlyRaisesThePendingSkip) {
    Job job;
    job.Start(kCm1Bits1);
    job.ProduceAcked(InkedLine(0, {}));  // blank in every plane
    Line line = InkedLine(18, {0, 3});
    const Output out = job.Produce(line);
    EXPECT_TRUE(out.chunks.empty());
    EXPECT_EQ(job.ctx().pendingSkip, 1);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(BlockBytes(job.ctx().planes[p].band), kEmptyBand) << p;
    job.Complete();
    EXPECT_EQ(job.FlushAcked().chunks,
              (Chunks{Skip(1), kSetCMYk, BandWithLine(2, kInk), kEmptyBand, kEmptyBand, BandWithLine(2, kInk)}));
    EXPECT_EQ(job.ctx().pendingSkip, 0);
}

TEST(LineAdvance, LargePendingSkipIsSplitBeforeTheBand) {
    Job job;
    job.Start(kCm2Bits1);
    EXPECT_EQ(job.ProduceAcked(InkedLine(40000 * 16, {0})).chunks, Chunks{kStart});
    EXPECT_EQ(job.ctx().pendingSkip, 40000);
    EXPECT_EQ(job.FlushAcked().chunks, (Chunks{Skip(32767), Skip(7233), kSetK, InkBand()}));
    EXPECT_EQ(job.ctx().pendingSkip, 0);
}

}  // namespace
}  // namespace bjtest
