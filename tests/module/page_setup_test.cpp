// Job and page setup: what OutputInitTwo and OutputInitPart accept, refuse and leave behind.
#include <ostream>

#include "job_fixture.h"

namespace bjtest {
namespace {

// Checks which settings the two setup calls accept, that a refusal changes nothing, and what an
// accepted call leaves in the job. InitTwo comes first and fixes the job's page mode; InitPart
// then sets up each page and gives the planes their blocks. Refusals are tested by comparing the
// job before and after and then making a good call on the same handle. The later tests follow a
// second page: a normal job allocates afresh and announces everything again, while a page-mode job
// keeps its blocks and its last plane set.
TEST(JobSetup, RefusesWrongVersionUnsupportedModesAndBadSettings) {
    {
        Job job;
        EXPECT_EQ(job.InitTwo(kUnsupported), OutputBadCall);
        EXPECT_EQ(job.state(), 1);
        EXPECT_EQ(job.InitTwo(0), OutputOk);
    }
    {
        // Refused settings leave the job's variant open: the guard has not switched tables.
        Job job;
        EXPECT_EQ(job.InitTwo(kUnsupported, 1), OutputBadCall);
        EXPECT_EQ(job.state(), 1);
        EXPECT_EQ(job.table(), 0);
        // The refused call asked for page mode, yet the flag stays 0; it is taken over only with
        // accepted settings.
        EXPECT_EQ(job.ctx().pageMode, 0);
        EXPECT_EQ(job.InitTwo(0, 1), OutputOk);
        EXPECT_EQ(job.state(), 10);
    }
    {
        Job job;
        EXPECT_EQ(job.InitTwo(0, 0, 490), OutputBadCall);
        EXPECT_EQ(job.InitTwo(0, 0, 0), OutputBadCall);
        EXPECT_EQ(job.state(), 1);
    }
    {
        Job job;
        PrintSettings s = SettingsFor(0);
        s.keyPartF = 15 + 1;  // NoDigit in F alone would land on another entry
        EXPECT_EQ(OutputInitTwo(job.handle(), &s, OutputInterfaceVersion), OutputBadCall);
        // Built afresh so that keyPartA is the only wrong part in the next call.
        s = SettingsFor(0);
        s.keyPartA = 1;
        EXPECT_EQ(OutputInitTwo(job.handle(), &s, OutputInterfaceVersion), OutputBadCall);
        EXPECT_EQ(OutputInitTwo(job.handle(), nullptr, OutputInterfaceVersion), OutputBadCall);
        EXPECT_EQ(job.state(), 1);
        EXPECT_EQ(job.InitTwo(0), OutputOk);
    }
}

// Fields a refused OutputInitPart must leave as they were.
struct SetupSnapshot {
    int16_t colorMode, planeCount, sourcePlaneCount, bandRingSize, linesPerBand, pageMode, state;
    // Compared as an address: a scratch line that was freed and allocated again would normally
    // show here even if its content were equal.
    const uint8_t* scratch0;
    // Count of live allocations, which catches a refused call that leaves a block behind or
    // releases one.
    int32_t live;
};

SetupSnapshot Snap(Job& job) {
    auto& c = job.ctx();
    // The values follow the member order of SetupSnapshot, so a new field needs its place here and
    // a check of its own in ExpectSame.
    return {c.colorMode, c.planeCount, c.sourcePlaneCount, c.bandRingSize, c.linesPerBand, c.pageMode, job.state(),
            c.scratch[0], bandjet::testing::LiveAllocations()};
}

void ExpectSame(const SetupSnapshot& a, const SetupSnapshot& b) {
    EXPECT_EQ(a.colorMode, b.colorMode);
    EXPECT_EQ(a.planeCount, b.planeCount);
    EXPECT_EQ(a.sourcePlaneCount, b.sourcePlaneCount);
    EXPECT_EQ(a.bandRingSize, b.bandRingSize);
    EXPECT_EQ(a.linesPerBand, b.linesPerBand);
    EXPECT_EQ(a.pageMode, b.pageMode);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.scratch0, b.scratch0);
    EXPECT_EQ(a.live, b.live);
}

TEST(PageSetup, RefusesBadSettingsBeforeAnythingChanges) {
    Job job;
    ASSERT_EQ(job.InitTwo(kCm1Bits1), OutputOk);
    // Taken once and compared after each refusal, so a change made by one refused call cannot
    // become the baseline of the next.
    const SetupSnapshot before = Snap(job);
    PrintSettings s = SettingsFor(kCm1Bits1);
    s.keyPartD = 3;
    EXPECT_EQ(OutputInitPart(job.handle(), &s), OutputBadCall) << "NoDigit";
    ExpectSame(before, Snap(job));
    EXPECT_EQ(job.InitPart(kUnsupported), OutputBadCall) << "unsupported entry";
    ExpectSame(before, Snap(job));
    EXPECT_EQ(job.InitPart(kCm1Bits1, -1), OutputBadCall) << "negative line width";
    ExpectSame(before, Snap(job));
    EXPECT_EQ(job.InitPart(kCm1Bits1, 256, 1), OutputBadCall) << "page-mode flag differs from the job's";
    ExpectSame(before, Snap(job));
    EXPECT_EQ(OutputInitPart(job.handle(), nullptr), OutputBadCall);
    ExpectSame(before, Snap(job));
    // The same job still takes good settings, so the refusals have not used up its setup step.
    EXPECT_EQ(job.InitPart(kCm1Bits1), OutputOk);
}

TEST(PageSetup, PageModeJobRefusesAnotherEntryOnALaterPage) {
    Job job;
    job.Start(kCm1Bits1, 256, 1);
    // Brings the job back to the state in which the next page may be set up; the refusals below
    // then come from the settings and not from the order of calls.
    EXPECT_EQ(job.FormFeedAcked(16).status, OutputOk);
    const SetupSnapshot before = Snap(job);
    // This entry has the same colour mode and plane count and differs only in pixel depth, which
    // is enough for a refusal, as later pages reuse the first page's setup.
    EXPECT_EQ(job.InitPart(kCm1Bits2, 256, 1), OutputBadCall);
    ExpectSame(before, Snap(job));
    EXPECT_EQ(job.InitPart(kCm1Bits1, 256, 0), OutputBadCall);
    ExpectSame(before, Snap(job));
    EXPECT_EQ(job.InitPart(kCm1Bits1, 256, 1), OutputOk);
}

// What one mode must set up. The two plane counts differ only for kCm5, where 4 source planes feed
// 8 planes; shifts has room for the largest source count, 5, and its unused tail is not compared.
struct PlaneCase {
    int index;
    int16_t colorMode, planes, sourcePlanes;
    int16_t shifts[5];
};

// GoogleTest finds this overload through the argument's namespace and prints the index in failure
// messages instead of the struct's raw bytes.
void PrintTo(const PlaneCase& c, std::ostream* out) { *out << "mode " << c.index; }

class FullSetup : public testing::TestWithParam<PlaneCase> {};

TEST_P(FullSetup, PlanesShiftsBlocksAndMarks) {
    const PlaneCase c = GetParam();
    // Width 0 is a valid page too and must still get every block, including a scratch line that is
    // not null.
    for (int16_t width : std::initializer_list<int16_t>{0, 100}) {
        SCOPED_TRACE(testing::Message() << "lineWidth " << width);
        Job job;
        job.Start(c.index, width);
        const auto& ctx = job.ctx();
        EXPECT_EQ(ctx.colorMode, c.colorMode);
        EXPECT_EQ(ctx.planeCount, c.planes);
        EXPECT_EQ(ctx.sourcePlaneCount, c.sourcePlanes);
        EXPECT_EQ(ctx.bandRingSize, 1);
        EXPECT_EQ(ctx.linesPerBand, 16);
        EXPECT_EQ(ctx.lastOperation, bandjet::kOperationNone);
        EXPECT_EQ(ctx.startSent, bandjet::kStartNotSent);
        EXPECT_EQ(ctx.planeSetState, 0);
        EXPECT_EQ(ctx.pendingSkip, 0);
        EXPECT_EQ(ctx.pageMode, 0);
        // The shift turns pixels into bytes: 3 for 1-bit pixels, 8 to a byte, 2 for 2-bit pixels,
        // 4 to a byte, and 1 for 4-bit pixels, 2 to a byte.
        for (int p = 0; p < c.sourcePlanes; ++p) EXPECT_EQ(ctx.planes[p].pixelShift, c.shifts[p]) << p;
        for (int p = 0; p < 8; ++p) EXPECT_EQ(ctx.planes[p].splitShift, c.colorMode == 5 ? 1 : 0) << p;
        for (int p = 0; p < c.planes; ++p) {
            SCOPED_TRACE(testing::Message() << "plane " << p);
            EXPECT_NE(ctx.scratch[p], nullptr);
            // Band and staging block start out alike: a 5-byte header with the cursor right behind
            // it, and the other 62464 - 5 = 62459 bytes zero.
            for (const bandjet::BufferBlock* b : {&ctx.planes[p].band, &ctx.stage[p]}) {
                ASSERT_NE(b->start, nullptr);
                EXPECT_EQ(b->capacity, 62464);
                EXPECT_EQ(b->cursor, b->start + 5);
                EXPECT_EQ(b->next, nullptr);
                EXPECT_EQ(Bytes(b->start, b->start + 5), kEmptyBand);
                EXPECT_EQ(Bytes(b->start + 5, b->start + 62464), Bytes(62459, 0));
            }
            EXPECT_EQ(ctx.planes[p].band.fillMark, 0);
            // The staging block's mark starts behind its header, the value it also returns to
            // after an acknowledged band change; the band's own mark starts at 0.
            EXPECT_EQ(ctx.stage[p].fillMark, 5);
            EXPECT_TRUE(SameMark(ctx.planes[p].emitted, bandjet::kInitialLineMark));
            EXPECT_TRUE(SameMark(ctx.planes[p].current, bandjet::kInitialLineMark));
        }
        // Planes the mode does not use get no memory, so code that walks all 8 has to expect null
        // here.
        for (int p = c.planes; p < 8; ++p) {
            EXPECT_EQ(ctx.scratch[p], nullptr);
            EXPECT_EQ(ctx.planes[p].band.start, nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FullSetup,
    testing::Values(PlaneCase{kCm1Bits1, 1, 4, 4, {3, 3, 3, 3}}, PlaneCase{kCm1Bits2, 1, 4, 4, {2, 2, 2, 2}},
                    PlaneCase{kCm1Bits4, 1, 4, 4, {1, 1, 1, 1}}, PlaneCase{kCm2Bits1, 2, 1, 1, {3}},
                    PlaneCase{kCm2Bits2, 2, 1, 1, {2}}, PlaneCase{kCm2Bits4, 2, 1, 1, {1}},
                    PlaneCase{kCm3Bits1, 3, 4, 4, {3, 3, 3, 3}}, PlaneCase{kCm4Bits2, 4, 5, 5, {2, 2, 2, 2, 2}},
                    PlaneCase{kCm4Bits4, 4, 5, 5, {1, 1, 1, 1, 1}}, PlaneCase{kCm5, 5, 8, 4, {1, 1, 1, 1}}),
    [](const testing::TestParamInfo<PlaneCase>& info) { return "index" + std::to_string(info.param.index); });

// Scratch lines hold a full line: a line of exactly lineWidth pixels with ink in its last pixel
// is taken in and printed (run under a memory checker, an undersized scratch line shows here).
TEST(PageSetup, ScratchLinesHoldAFullLine) {
    struct Case {
        int index, bits;
        int16_t width;
        Bytes lastBytes;  // the line's last bytes, all before them zero
    };
    const Case cases[] = {
        {kCm2Bits1, 1, 100, {0x00, 0x10}},  // 13 bytes, pixel 99 is bit 4 of byte 12
        {kCm2Bits2, 2, 100, {0x00, 0x03}},  // 25 bytes, pixel 99 is the low pair of byte 24
        {kCm2Bits4, 4, 100, {0x00, 0x0F}},  // 50 bytes
        {kCm2Bits4, 4, 101, {0x00, 0xF0}},  // 51 bytes, pixel 100 is the high nibble of byte 50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " width " << c.width);
        Job job;
        job.Start(c.index, c.width);
        // Rounded up to whole bytes: 101 pixels of 4 bits are 404 bits, and (404 + 7) / 8 gives
        // 51.
        const size_t n = (static_cast<size_t>(c.width) * c.bits + 7) / 8;
        Bytes bytes(n, 0);
        std::copy(c.lastBytes.begin(), c.lastBytes.end(), bytes.end() - static_cast<long>(c.lastBytes.size()));
        Line line(0);
        line.Plane(0, bytes, c.width);
        job.ProduceAcked(line);
        const Output out = job.FlushAcked();
        // Plane-set command and band; the start commands already went out with the line.
        ASSERT_EQ(out.chunks.size(), 2u);
        // white run of n - 1 bytes, then the last byte as a one-byte literal
        Bytes white;
        // A run of left zeros is written as the byte 1 - left and the value: for 13 bytes left is
        // 12, and 1 - 12 = -11 is 0xF5.
        for (int32_t left = static_cast<int32_t>(n) - 1; left > 0; left -= 128)
            white.insert(white.end(), {static_cast<uint8_t>(left > 128 ? 0x81 : 1 - left), 0x00});
        EXPECT_EQ(out.chunks[1], BandWithLine(0, Cat({{0x00}, white, {0x00, c.lastBytes.back(), 0x80}})));
    }
    // lineWidth 0: a page of empty lines
    Job job;
    job.Start(kCm2Bits1, 0);
    Line line(0);
    line.Plane(0, {}, 0);
    job.ProduceAcked(line);
    // Nothing is left to send: the start commands went with the line, and the only plane has no
    // ink.
    EXPECT_EQ(job.FlushAcked().chunks.size(), 0u);
}

TEST(PageSetup, AllocatesOneScratchBandAndStagingBlockPerPlane) {
    for (int index : {kCm2Bits1, kCm1Bits1, kCm4Bits4, kCm5}) {
        Job job;
        ASSERT_EQ(job.InitTwo(index), OutputOk);
        // Taken after InitTwo, so that the job's own allocations drop out of the difference and
        // only those of the page count.
        const int32_t before = bandjet::testing::LiveAllocations();
        ASSERT_EQ(job.InitPart(index, 100), OutputOk);
        EXPECT_EQ(bandjet::testing::LiveAllocations() - before, 3 * job.ctx().planeCount) << index;
    }
}

TEST(PageSetup, SecondNormalPageAllocatesAfreshAndResendsStartCommands) {
    Job job;
    job.Start(kCm2Bits1);
    Line line(0);
    line.Full(0, {0x40}, 1);
    EXPECT_EQ(job.ProduceAcked(line).chunks, Chunks{kStart});
    job.FlushAcked();
    EXPECT_EQ(job.ctx().planes[0].band.start, nullptr);
    EXPECT_EQ(job.ctx().stage[0].start, nullptr);
    EXPECT_EQ(job.ctx().scratch[0], nullptr);
    // Six allocations above the base outlive the page; a higher number would mean that a page
    // block was not released.
    EXPECT_EQ(bandjet::testing::LiveAllocations() - job.baseLive(), 6);
    ASSERT_EQ(job.InitPart(kCm2Bits1), OutputOk);
    // Both marks go back to their first values, which is what makes the new page send the start
    // commands and the plane set again.
    EXPECT_EQ(job.ctx().startSent, bandjet::kStartNotSent);
    EXPECT_EQ(job.ctx().planeSetState, 0);
    EXPECT_EQ(BlockBytes(job.ctx().planes[0].band), kEmptyBand);
    const Output again = job.ProduceAcked(line);
    EXPECT_EQ(again.chunks, Chunks{kStart});
    const Output end = job.FlushAcked();
    ASSERT_EQ(end.chunks.size(), 2u);
    EXPECT_EQ(end.chunks[0], kSetK) << "plane set announced again on the new page";
}

TEST(PageSetup, LaterPageModePageKeepsTheBlocksAndResetsTheMarks) {
    Job job;
    job.Start(kCm1Bits1, 256, 1);
    Line line(20);
    line.Full(3, {0x40}, 1);
    job.ProduceAcked(line);
    job.FormFeedAcked(32);  // sends band 1 in plane set 2
    auto& ctx = job.ctx();
    ctx.pendingSkip = 7;  // what a page with blank bands after its last ink leaves
    const uint8_t* bands[4];
    const uint8_t* stages[4];
    const uint8_t* scratch[4];
    for (int p = 0; p < 4; ++p) {
        bands[p] = ctx.planes[p].band.start;
        stages[p] = ctx.stage[p].start;
        scratch[p] = ctx.scratch[p];
    }
    const int16_t startSent = ctx.startSent, lastOperation = ctx.lastOperation, planeSet = ctx.planeSetState;
    EXPECT_EQ(planeSet, 2);
    ASSERT_EQ(job.state(), 10);
    // Has to come right before InitPart, so that the count checked after it covers that call
    // alone.
    bandjet::testing::ResetAllocationHook();
    ASSERT_EQ(job.InitPart(kCm1Bits1, 256, 1), OutputOk);
    EXPECT_EQ(bandjet::testing::AllocationCount(), 0);
    EXPECT_EQ(job.state(), 11);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(ctx.planes[p].band.start, bands[p]);
        EXPECT_EQ(ctx.stage[p].start, stages[p]);
        EXPECT_EQ(ctx.scratch[p], scratch[p]);
        EXPECT_TRUE(SameMark(ctx.planes[p].emitted, bandjet::kInitialLineMark));
        EXPECT_TRUE(SameMark(ctx.planes[p].current, bandjet::kInitialLineMark));
    }
    EXPECT_EQ(ctx.pendingSkip, 0);
    EXPECT_EQ(ctx.startSent, startSent);
    EXPECT_EQ(ctx.lastOperation, lastOperation);
    // Kept from the last page, unlike in a normal job; a reset to 0 would announce the same plane
    // set again in the feed below.
    EXPECT_EQ(ctx.planeSetState, planeSet);
    // No start commands on the later page: the form feed sent them.
    EXPECT_TRUE(job.ProduceAcked(line).chunks.empty());
    // Same plane set as announced last: no plane-set command.
    const Output feed = job.FormFeedAcked(32);
    // The skip is 1, for the empty band 0 of this page. Had the 7 set above survived, it would
    // show up here.
    EXPECT_EQ(feed.chunks, (Chunks{kStart, Skip(1), BandWithLine(4, kInk)}));
}

}  // namespace
}  // namespace bjtest
