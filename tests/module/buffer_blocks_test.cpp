// Block chains and the chunk list, on a context of their own.
#include "context/buffer_blocks.h"
#include "job_fixture.h"

namespace bjtest {
namespace {

// A block counts as free while its cursor stands at its start. The search returns the first free
// block of the chain and appends a new one only when none is free.
TEST(BufferBlocks, FindFreeBlockReusesEmptyBlocksAndAppendsControlBlocks) {
    Job job;
    auto& ctx = job.ctx();
    EXPECT_EQ(bandjet::FindFreeBlock(&ctx.control), &ctx.control) << "the empty head";
    ctx.control.cursor += 7;
    bandjet::BufferBlock* second = bandjet::FindFreeBlock(&ctx.control);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, &ctx.control);
    EXPECT_EQ(ctx.control.next, second);
    EXPECT_EQ(second->capacity, 80);
    EXPECT_EQ(second->cursor, second->start);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(second->fillMark, 0);
    EXPECT_EQ(bandjet::FindFreeBlock(&ctx.control), second) << "still empty";
    second->cursor += 1;
    // A new block takes more than one allocation, so the first and the second are refused in turn.
    // Either way the chain must still end at second, or a later search would walk into a half-made
    // block.
    bandjet::testing::FailAllocationNumber(1);
    EXPECT_EQ(bandjet::FindFreeBlock(&ctx.control), nullptr);
    EXPECT_EQ(second->next, nullptr) << "no block without an area stays linked";
    bandjet::testing::FailAllocationNumber(2);
    EXPECT_EQ(bandjet::FindFreeBlock(&ctx.control), nullptr);
    EXPECT_EQ(second->next, nullptr);
    bandjet::testing::ResetAllocationHook();
    // The reset unlinks the appended block and rewinds the head, so the chain is back to one empty
    // block.
    bandjet::ResetControlChain(ctx);
    EXPECT_EQ(ctx.control.next, nullptr);
    EXPECT_EQ(ctx.control.cursor, ctx.control.start);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Writing more than a call planned for, a command without its reserved control block or a chunk
// beyond the list, stops a checked build instead of losing the command or writing past the list.
TEST(BufferBlocksDeathTest, WritingBeyondThePlanningStopsACheckedBuild) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so the Job made and broken there never reaches this
    // one.
    EXPECT_DEATH(
        {
            Job job;
            job.ctx().control.cursor += 1;  // the only control block is in use
            bandjet::ReservedControlBlock(job.ctx());
        },
        "internal check failed");
    // The list already holds its maximum, so one more entry would land past its end.
    EXPECT_DEATH(
        {
            Job job;
            job.ctx().chunkHolder->list->count = bandjet::kMaxChunks;
            bandjet::AppendChunk(job.ctx(), &job.ctx().control);
        },
        "internal check failed");
}
#endif

TEST(BufferBlocks, BandBlockWithOneBlockIsAlwaysTheHead) {
    Job job;
    job.Start(kCm1Bits1);
    auto& ctx = job.ctx();
    // With a single block the band number must not select anything, hence the large values and a
    // negative one.
    for (int32_t band : {0, 1, 5, 62, 65535, -3})
        for (int p = 0; p < 4; ++p) EXPECT_EQ(bandjet::BandBlock(ctx, p, band), &ctx.planes[p].band) << band;
}

TEST(BufferBlocks, ReleaseChainTwiceIsHarmless) {
    Job job;
    job.Start(kCm2Bits1);
    auto& band = job.ctx().planes[0].band;
    // The release leaves start and next null, which is how the second call finds nothing to free.
    bandjet::ReleaseChain(&band);
    EXPECT_EQ(band.start, nullptr);
    EXPECT_EQ(band.next, nullptr);
    bandjet::ReleaseChain(&band);
    EXPECT_EQ(band.start, nullptr);
}

TEST(BufferBlocks, AppendChunkRecordsStartAndFill) {
    Job job;
    auto& ctx = job.ctx();
    // Emptied so that the chunk lands in entries[0].
    ctx.chunkHolder->list->count = 0;
    ctx.control.cursor += 12;
    // The length is the distance from start to cursor, here the 12 bytes just added.
    bandjet::AppendChunk(ctx, &ctx.control);
    EXPECT_EQ(ctx.chunkHolder->list->count, 1);
    EXPECT_EQ(ctx.chunkHolder->entries[0].data, ctx.control.start);
    EXPECT_EQ(ctx.chunkHolder->entries[0].length, 12u);
    EXPECT_EQ(ctx.chunkHolder->entries[0].reserved, 0u);
    ctx.control.cursor = ctx.control.start;
}

}  // namespace
}  // namespace bjtest
