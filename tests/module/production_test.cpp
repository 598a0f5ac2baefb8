// OutputProduceThree's three paths, the chunks they hand back and what the acknowledgement
// finishes for each.
#include "job_fixture.h"

namespace bjtest {
namespace {

// Follows lines through OutputProduceThree's three paths: a line in the current band, a first line
// below band 0, and a line in a later band. lastOperation tells which path was taken, and Complete
// finishes the work according to it. A finished band is handed out from its own block while the
// new band grows in the staging block, and the acknowledgement then moves it over. Chunk data must
// therefore be used before Complete, and the tests look at the blocks on both sides of that call.
TEST(Production, FirstLineOfThePageSendsTheStartCommandsOnly) {
    Job job;
    job.Start(kCm2Bits1);
    const Output out = job.Produce(Inked(3));
    EXPECT_EQ(out.chunks, Chunks{kStart});
    EXPECT_EQ(job.ctx().lastOperation, bandjet::kProduceSameBand);
    EXPECT_EQ(job.ctx().startSent, bandjet::kStartSent);
    EXPECT_EQ(BlockBytes(job.ctx().planes[0].band), Band(Cat({Blanks(3), kInk})));
    ASSERT_EQ(job.Complete(), OutputOk);
    EXPECT_TRUE(SameMark(job.ctx().planes[0].emitted, job.ctx().planes[0].current));
}

TEST(Production, FirstLineBelowBandZeroTakesPathTwo) {
    Job job;
    job.Start(kCm1Bits1);
    const Output out = job.Produce(Inked(16 * 7 + 5));
    EXPECT_EQ(out.chunks, Chunks{kStart});
    auto& ctx = job.ctx();
    EXPECT_EQ(ctx.lastOperation, bandjet::kProduceFirstBand);
    EXPECT_EQ(ctx.pendingSkip, 7);
    EXPECT_EQ(BlockBytes(ctx.planes[0].band), Band(Cat({Blanks(5), kInk})));
    // Planes without ink get records as well, five for the missing lines and one for this line, so
    // that all planes stay at the same line.
    for (int p = 1; p < 4; ++p) EXPECT_EQ(BlockBytes(ctx.planes[p].band), Band(Blanks(6))) << p;
    ASSERT_EQ(job.Complete(), OutputOk);
    EXPECT_EQ(ctx.planes[0].emitted.bandNumber, 7);
    EXPECT_EQ(ctx.planes[0].emitted.lineInBand, 5);
    EXPECT_EQ(job.FlushAcked().chunks,
              (Chunks{Skip(7), kSetCMYk, BandWithLine(5, kInk), kEmptyBand, kEmptyBand, kEmptyBand}));
}

TEST(Production, LinesLeftOutWithinABandBecomeBlankRecords) {
    Job job;
    job.Start(kCm2Bits1);
    job.ProduceAcked(Inked(1));
    const Output out = job.Produce(Inked(5));
    EXPECT_TRUE(out.chunks.empty());
    // No chunks means a list with count 0, not a null list, so a caller can loop over it without a
    // special case.
    ASSERT_NE(job.list(), nullptr);
    EXPECT_EQ(job.list()->count, 0);
    EXPECT_EQ(job.list()->entries, job.ctx().chunkHolder->entries);
    EXPECT_EQ(job.ctx().lastOperation, bandjet::kProduceSameBand);
    EXPECT_EQ(BlockBytes(job.ctx().planes[0].band), Band(Cat({kBlank, kInk, Blanks(3), kInk})));
    job.Complete();
}

TEST(Production, NextBandTakesPathThreeWithoutSkip) {
    Job job;
    job.Start(kCm2Bits1);
    job.ProduceAcked(Inked(14));
    const Output out = job.Produce(Inked(18));
    auto& ctx = job.ctx();
    const Bytes oldBand = BandWithLine(14, kInk);
    EXPECT_EQ(out.chunks, (Chunks{kSetK, oldBand}));
    EXPECT_EQ(ctx.lastOperation, bandjet::kProduceBandChange);
    // Until the acknowledgement the old band stays in its block and the new one is staged.
    EXPECT_EQ(BlockBytes(ctx.planes[0].band), oldBand);
    // The chunk points into the band's block and is no copy, which is why the new band has to wait
    // in the staging block until Complete.
    EXPECT_EQ(job.list()->entries[1].data, ctx.planes[0].band.start);
    const Bytes staged = Band(Cat({Blanks(2), kInk}));
    EXPECT_EQ(BlockBytes(ctx.stage[0]), staged);
    EXPECT_EQ(ctx.stage[0].fillMark, static_cast<int32_t>(staged.size()));
    EXPECT_EQ(ctx.planes[0].emitted.bandNumber, 0);
    ASSERT_EQ(job.Complete(), OutputOk);
    EXPECT_EQ(BlockBytes(ctx.planes[0].band), staged);
    EXPECT_EQ(BlockBytes(ctx.stage[0]), kEmptyBand);
    EXPECT_EQ(ctx.stage[0].fillMark, 5);
    EXPECT_TRUE(SameMark(ctx.planes[0].emitted, ctx.planes[0].current));
    EXPECT_EQ(ctx.planes[0].emitted.bandNumber, 1);
    // Only the band: the plane set was announced at the band change and still holds.
    EXPECT_EQ(job.FlushAcked().chunks, (Chunks{BandWithLine(2, kInk)}));
}

struct JumpCase {
    int bandsLater;
    Chunks skips;
};

TEST(Production, BandsWithoutLinesAreSkippedAtOnce) {
    // A jump of n bands skips the n - 1 between. One command carries at most 32767, so 65536 bands
    // later means 65535 = 32767 + 32767 + 1, three commands.
    const JumpCase cases[] = {
        {2, {Skip(1)}},
        {5, {Skip(4)}},
        {301, {Skip(300)}},
        {32768, {Skip(32767)}},
        {32769, {Skip(32767), Skip(1)}},
        {65536, {Skip(32767), Skip(32767), Skip(1)}},
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bandsLater << " bands later");
        Job job;
        job.Start(kCm2Bits1);
        job.ProduceAcked(Inked(0));
        const Output out = job.Produce(Inked(16 * c.bandsLater));
        Chunks want = {kSetK, BandWithLine(0, kInk)};
        want.insert(want.end(), c.skips.begin(), c.skips.end());
        EXPECT_EQ(out.chunks, want);
        // The skips leave with the finished band in the same call, so none stay pending, unlike
        // for a first line below band 0.
        EXPECT_EQ(job.ctx().pendingSkip, 0);
        // Every control chunk begins a block of its own.
        const OutputChunkList* list = job.list();
        // Entries 0 and 1 are the plane set and the band; the skips start at 2, and each is
        // compared with everything before it.
        for (int i = 2; i < list->count; ++i)
            for (int j = 0; j < i; ++j) EXPECT_NE(list->entries[i].data, list->entries[j].data);
        ASSERT_EQ(job.Complete(), OutputOk);
        const auto& control = job.ctx().control;
        EXPECT_EQ(control.cursor, control.start);
        // However many blocks the skips needed, the chain is back to its first one of 80 bytes.
        EXPECT_EQ(control.next, nullptr);
        EXPECT_EQ(control.capacity, 80);
        EXPECT_EQ(job.FlushAcked().chunks, (Chunks{BandWithLine(0, kInk)}));
    }
}

TEST(Production, SkipCommandBytes) {
    EXPECT_EQ(Skip(1), (Bytes{0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01}));
    // The count is written high byte first: 300 is 0x012C. The length in a band header is low byte
    // first.
    EXPECT_EQ(Skip(300), (Bytes{0x1B, 0x28, 0x65, 0x02, 0x00, 0x01, 0x2C}));
    EXPECT_EQ(Skip(32767), (Bytes{0x1B, 0x28, 0x65, 0x02, 0x00, 0x7F, 0xFF}));
}

TEST(Production, AcknowledgementAfterPathOneKeepsTheBandAndEmptiesTheControlChain) {
    Job job;
    job.Start(kCm1Bits1);
    job.ProduceAcked(Inked(0));
    job.Produce(Inked(1));
    // Copied before Complete, since on this path the acknowledgement must leave the unfinished
    // band alone.
    const Bytes band = BlockBytes(job.ctx().planes[0].band);
    ASSERT_EQ(job.Complete(), OutputOk);
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(SameMark(job.ctx().planes[p].emitted, job.ctx().planes[p].current));
    EXPECT_EQ(BlockBytes(job.ctx().planes[0].band), band);
    EXPECT_EQ(job.ctx().control.cursor, job.ctx().control.start);
    EXPECT_EQ(job.ctx().control.next, nullptr);
}

TEST(Production, BlankPlanesOutsideColourModeFive) {
    Job job;
    job.Start(kCm1Bits1);
    Line line(0);
    // The 0xFF in plane 1 would show as ink if the data were coded in spite of the empty range.
    line.Plane(0, {0x40}, 8).Plane(1, {0xFF}, 8, 8, 0);  // plane 1: left = width; planes 2, 3: null
    job.ProduceAcked(line);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(BlockBytes(job.ctx().planes[p].band), Band(kBlank)) << p;
    job.FlushAcked();
}

TEST(Production, StartCommandBytes) {
    EXPECT_EQ(kStart, (Bytes{0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10}));
    Job job;
    job.Start(kCm4Bits4);
    const Output out = job.Produce(Line(0));
    ASSERT_EQ(out.chunks.size(), 1u);
    EXPECT_EQ(out.chunks[0], kStart);
    EXPECT_EQ(job.list()->entries[0].data, job.ctx().control.start);
    EXPECT_EQ(job.list()->entries[0].reserved, 0u);
    job.Complete();
}

TEST(Production, APageOfInkedBandsAllocatesNothingAndOnlyBandChangesSendChunks) {
    Job job;
    job.Start(kCm1Bits1);
    // Read after the page setup, so any growth comes from the lines themselves.
    const int32_t allocated = bandjet::testing::AllocationCount();
    for (int32_t y = 0; y < 16 * 6; ++y) {
        Line line(y);
        for (int p = 0; p < 4; ++p) line.Plane(p, {0x40}, 8);
        const Output out = job.ProduceAcked(line);
        // The first line brings the start commands; a band change the finished band.
        const size_t expected = y == 0 ? 1 : y == 16 ? 5 : y % 16 == 0 ? 4 : 0;
        EXPECT_EQ(out.chunks.size(), expected) << "line " << y;
    }
    EXPECT_EQ(bandjet::testing::AllocationCount(), allocated);
}

}  // namespace
}  // namespace bjtest
