// The memory layer and every allocation failure of opening a context and setting up a page.
#include <ostream>

#include "job_fixture.h"

namespace bjtest {
namespace {

using namespace bandjet::testing;

// Exercises allocation through a hook that counts calls, tracks live blocks and can refuse one
// chosen allocation. The failure tests first count what a successful call needs, then repeat it
// with each allocation refused in turn, checking the status, the state and what remains allocated.
// Since the counters are shared between tests, each measurement begins by resetting the hook or
// noting the live count. The last tests cover closing in the middle of an exchange and producing
// lines without allocating.
TEST(Memory, AllocZeroedGivesZeroFilledBlocksAndNullForNoSize) {
    ResetAllocationHook();
    const int32_t live = LiveAllocations();
    EXPECT_EQ(bandjet::AllocZeroed(0), nullptr);
    EXPECT_EQ(bandjet::AllocZeroed(-5), nullptr);
    auto* block = static_cast<uint8_t*>(bandjet::AllocZeroed(100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(LiveAllocations(), live + 1);
    // The call takes the address of the pointer and sets it to null, which is what makes the
    // second release below possible.
    bandjet::FreeAndClear(&block);
    EXPECT_EQ(block, nullptr);
    bandjet::FreeAndClear(&block);  // releasing twice is harmless
    bandjet::FreeMemory(nullptr);
    EXPECT_EQ(LiveAllocations(), live);
}

TEST(Memory, FailureHookRefusesTheChosenAllocation) {
    ResetAllocationHook();
    // Numbers count from one, and only the chosen allocation is refused: the third call succeeds
    // again.
    FailAllocationNumber(2);
    void* first = bandjet::AllocZeroed(8);
    void* second = bandjet::AllocZeroed(8);
    void* third = bandjet::AllocZeroed(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    bandjet::FreeMemory(first);
    bandjet::FreeMemory(third);
    ResetAllocationHook();
}

// How many allocations a call makes when nothing fails.
template <typename F>
int32_t AllocationsOf(F call) {
    // The reset starts the count at zero. Releases do not lower it, so a call that frees what it
    // allocated still reports its allocations.
    ResetAllocationHook();
    call();
    return AllocationCount();
}

TEST(Memory, OpenFailsCleanlyAtEachAllocation) {
    const int32_t allocations = AllocationsOf([] {
        OutputHandle h = nullptr;
        ASSERT_EQ(OutputOpen(&h), OutputOpened);
        OutputClose(&h);
    });
    // context, chunk holder, list header, chunk array, control area, sequence word
    EXPECT_EQ(allocations, 6);
    for (int32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        ResetAllocationHook();
        // The handle starts out non-null, so finding null afterwards proves that the failed open
        // wrote it.
        OutputHandle handle = reinterpret_cast<OutputHandle>(static_cast<uintptr_t>(0x1234));
        FailAllocationNumber(n);
        EXPECT_EQ(OutputOpen(&handle), OutputOpenFailed);
        EXPECT_EQ(handle, nullptr);
        // The check is for zero, not for a difference, so it also relies on earlier tests having
        // left nothing allocated.
        EXPECT_EQ(LiveAllocations(), 0);
    }
    ResetAllocationHook();
}

// The plane count is that of the output stream, which sets the number of allocations; the mode
// with eight planes takes only four from the caller.
struct SetupCase {
    int index;
    int planes;
};

// The test framework finds this by argument type and uses it in messages in place of a raw byte
// dump.
void PrintTo(const SetupCase& c, std::ostream* out) { *out << "mode " << c.index; }

class PageSetupFailure : public testing::TestWithParam<SetupCase> {};

TEST_P(PageSetupFailure, EachAllocationGivesNoMemoryAndCloseReleasesEverything) {
    const SetupCase c = GetParam();
    int32_t allocations = 0;
    {
        Job job;
        ASSERT_EQ(job.InitTwo(c.index), OutputOk);
        // Resetting after the first setup step leaves only the allocations of the page setup in
        // the count.
        ResetAllocationHook();
        ASSERT_EQ(job.InitPart(c.index, 100), OutputOk);
        allocations = AllocationCount();
    }
    // a scratch line, a band block and a staging block per plane
    EXPECT_EQ(allocations, 3 * c.planes);
    for (int32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        Job job;
        ASSERT_EQ(job.InitTwo(c.index), OutputOk);
        // The number counts from this call on, so the allocations of opening do not shift it: n =
        // 1 refuses the first one of the page setup.
        FailAllocationNumber(n);
        EXPECT_EQ(job.InitPart(c.index, 100), OutputNoMemory);
        // The state stays at 2, from which the setup may be tried again, as the next test does.
        EXPECT_EQ(job.state(), 2);
        EXPECT_EQ(job.ctx().bandRingSize <= 1, true);
        // The Job closes the context and checks that nothing is left.
    }
}

TEST_P(PageSetupFailure, RepeatedSetupAfterNoMemoryIsComplete) {
    const SetupCase c = GetParam();
    for (int32_t n = 1; n <= 3 * c.planes; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        Job job;
        ASSERT_EQ(job.InitTwo(c.index), OutputOk);
        FailAllocationNumber(n);
        ASSERT_EQ(job.InitPart(c.index, 100), OutputNoMemory);
        ResetAllocationHook();
        // Blocks kept from the failed attempt are already in this number, so the retry may add
        // fewer than three per plane, but not more.
        const int32_t liveBefore = LiveAllocations();
        ASSERT_EQ(job.InitPart(c.index, 100), OutputOk);
        EXPECT_EQ(job.state(), 3);
        auto& ctx = job.ctx();
        EXPECT_EQ(ctx.planeCount, c.planes);
        EXPECT_EQ(ctx.bandRingSize, 1);
        EXPECT_EQ(ctx.linesPerBand, 16);
        for (int p = 0; p < c.planes; ++p) {
            ASSERT_NE(ctx.scratch[p], nullptr);
            ASSERT_NE(ctx.planes[p].band.start, nullptr);
            ASSERT_NE(ctx.stage[p].start, nullptr);
            EXPECT_EQ(BlockBytes(ctx.planes[p].band), kEmptyBand);
            EXPECT_EQ(BlockBytes(ctx.stage[p]), kEmptyBand);
            // The mark equals the header length, which means that no records have been staged.
            EXPECT_EQ(ctx.stage[p].fillMark, 5);
        }
        // Nothing of the failed attempt is lost: the live blocks are exactly one page's.
        EXPECT_LE(LiveAllocations() - liveBefore, 3 * c.planes);
        // Six blocks belong to the open context and three to each plane, so a four-plane page
        // gives 18. A block lost by the failed attempt would raise the total.
        EXPECT_EQ(LiveAllocations() - job.baseLive(), 6 + 3 * c.planes);
        // The page works.
        Line line(0);
        // With eight stream planes the caller supplies four, which are split on the way out.
        for (int p = 0; p < (c.planes == 8 ? 4 : c.planes); ++p) line.Plane(p, {0x11}, 2);
        EXPECT_EQ(job.ProduceAcked(line).chunks.size(), 1u);
        EXPECT_EQ(job.FlushAcked().status, OutputOk);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PageSetupFailure,
                         testing::Values(SetupCase{kCm2Bits1, 1}, SetupCase{kCm1Bits2, 4}, SetupCase{kCm4Bits4, 5},
                                         SetupCase{kCm5, 8}),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                             // Test names may hold only letters, digits and underscores, and the
                             // table index keeps them distinct.
                             return "index" + std::to_string(info.param.index);
                         });

TEST(Memory, CloseInEveryStateReleasesEverything) {
    // Between a producing call and its acknowledgement, with extra control blocks linked.
    Job job;
    job.Start(kCm2Bits1);
    Line first(0);
    first.Full(0, {0xF0}, 1);
    job.ProduceAcked(first);
    // The second line lies 70000 bands of 16 lines further on, which forces several skip commands
    // instead of one.
    Line far(16 * 70000);
    far.Full(0, {0xF0}, 1);
    const Output out = job.Produce(far);
    ASSERT_EQ(out.status, OutputOk);
    EXPECT_EQ(out.chunks.size(), 5u);  // plane set, band, three skip commands
    // State 4 means the output is still waiting for its acknowledgement, so closing has to release
    // chunks that are in use.
    EXPECT_EQ(job.state(), 4);
    // The Job's destructor closes here and checks LiveAllocations.
}

TEST(Memory, NoAllocationForLinesWithinAPage) {
    Job job;
    job.Start(kCm1Bits1);
    // The reset comes after the page setup, so only the work on lines is measured.
    ResetAllocationHook();
    // Forty lines fill two bands of 16 and begin a third, so both sending a band and starting the
    // next are covered.
    for (int n = 0; n < 40; ++n) {
        Line line(n);
        line.Full(0, {0x0F, 0xF0}, 1).Full(3, {0x01, 0x00}, 1);
        job.ProduceAcked(line);
    }
    job.Flush();
    EXPECT_EQ(AllocationCount(), 0);
    job.Complete();
}

}  // namespace
}  // namespace bjtest
