// The module's answers where the caller's protocol leaves room: read-only caller lines, ink
// outside the window, refused lines, full bands, exhausted memory and the end of page-mode jobs.
#include "job_fixture.h"

namespace bjtest {
namespace {

// What the flush of a page holding this single line at line 0 sends.
Chunks OneLinePage(int index, Line& line) {
    // The first line's answer is the start commands, acknowledged here, so the chunks returned are
    // only the flush's: plane set and bands, or nothing for a blank page.
    Job job;
    job.Start(index, 4096);
    job.ProduceAcked(line);
    return job.FlushAcked().chunks;
}

// ---- 1. The caller's lines are only read ------------------------------------------------------

// Constant data lies in read-only memory: any write into it stops the test program.
const uint8_t kEdgeLine[] = {0xFF, 0xF0, 0x0F, 0xFF};
const uint8_t kCyan[] = {0x77, 0x71, 0x45, 0x17};
const uint8_t kBlack[] = {0x45, 0x45, 0x45, 0x45};

TEST(ReadOnlyLines, DirectIntakeMasksWithoutWritingTheCallersLine) {
    Line line(0);
    for (int p = 0; p < 4; ++p) line.External(p, kEdgeLine, 32, 4, 4);
    // Margins of 4 pixels at 1 bit each clear half a byte at either end: FF F0 0F FF becomes 0F F0
    // 0F F0. In the record 03 announces four literal bytes and 80 closes it.
    const Bytes band = BandWithLine(0, {0x00, 0x03, 0x0F, 0xF0, 0x0F, 0xF0, 0x80});
    EXPECT_EQ(OneLinePage(kCm1Bits1, line), (Chunks{kSetCMYk, band, band, band, band}));
}

TEST(ReadOnlyLines, LevelSplitDoesNotClearOrMaskTheCallersLine) {
    Line line(0);
    // window pixels 1 to 6: cyan levels 7 1 4 5 1 7 in bytes 77 71 45 17, outside pixels 0 and 7
    line.External(0, kCyan, 8, 1, 1).External(3, kBlack, 8, 2, 0);
    const Chunks sent = OneLinePage(kCm5, line);
    // One plane set and eight bands, so plane p is found in sent[p + 1].
    ASSERT_EQ(sent.size(), 9u);
    // cyan masked to 07 71 45 10: plane 0 codes 0 9 9 1 5 5 1 0, plane 4 codes 0 10 10 0 5 6 0 0
    EXPECT_EQ(sent[1], BandWithLine(0, {0x00, 0x03, 0x09, 0x91, 0x55, 0x10, 0x80}));
    // The codes of plane 4 are the bytes 0A A0 56 00; the zero byte at the end is dropped, so 02
    // announces three literals.
    EXPECT_EQ(sent[5], BandWithLine(0, {0x00, 0x02, 0x0A, 0xA0, 0x56, 0x80}));
    // black from pixel 2: 00 45 45 45 -> plane 3 codes of 4 and 5: 50
    EXPECT_EQ(sent[4], BandWithLine(0, {0x00, 0x00, 0x00, 0xFE, 0x50, 0x80}));
    // The same through heap copies, compared afterwards.
    Line copy(0);
    copy.Plane(0, Bytes(kCyan, kCyan + 4), 8, 1, 1).Plane(3, Bytes(kBlack, kBlack + 4), 8, 2, 0);
    EXPECT_EQ(OneLinePage(kCm5, copy), sent);
    EXPECT_EQ(copy.data[0], Bytes(kCyan, kCyan + 4));
    EXPECT_EQ(copy.data[3], Bytes(kBlack, kBlack + 4));
}

// ---- 2. Ink outside the window never reaches the printer --------------------------------------

TEST(WindowInk, PixelsOutsideTheWindowCountAsBlank) {
    struct Case {
        const char* name;
        int index;
        Bytes data;
        int16_t width, left, right;
        Chunks sent;
    };
    // Margins count pixels, so the bits they clear depend on the mode: 4 pixels are 4 bits in the
    // first three cases, 1 pixel is 2 bits and then 4 bits in the last two. F0 18 0F keeps 00 18
    // 00, sent as the literals 00 and 18 without the trailing zero. A page whose window is blank
    // sends neither plane set nor band.
    const Case cases[] = {
        {"outside ink in both edge bytes, window ink in the middle", kCm2Bits1, {0xF0, 0x18, 0x0F}, 24, 4, 4,
         {kSetK, BandWithLine(0, {0x00, 0x00, 0x00, 0x00, 0x18, 0x80})}},
        {"outside ink only, none inside", kCm2Bits1, {0xF0, 0x00, 0x0F}, 24, 4, 4, {}},
        {"ink ends in another byte", kCm2Bits1, {0x00, 0x18, 0x0F}, 24, 4, 4,
         {kSetK, BandWithLine(0, {0x00, 0x00, 0x00, 0x00, 0x18, 0x80})}},
        {"2 bits, outside pixel in the first byte", kCm2Bits2, {0xC0, 0x30}, 8, 1, 0,
         {kSetK, BandWithLine(0, {0x00, 0x00, 0x00, 0x00, 0x30, 0x80})}},
        {"4 bits, outside pixel in the last byte", kCm2Bits4, {0x50, 0x0C}, 4, 0, 1,
         {kSetK, BandWithLine(0, {0x00, 0x00, 0x50, 0x80})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(0);
        line.Plane(0, c.data, c.width, c.left, c.right);
        EXPECT_EQ(OneLinePage(c.index, line), c.sent);
    }
}

TEST(WindowInk, LevelsOutsideTheWindowAreNotSplit) {
    {
        SCOPED_TRACE("window ink in the middle byte only");
        Line line(0);
        // Pixels 0 and 5, with levels 7 and 1, lie in the margins; pixel 2 with level 3 is the
        // only ink that counts.
        line.Plane(0, {0x70, 0x30, 0x01}, 6, 1, 1);
        const Chunks sent = OneLinePage(kCm5, line);
        ASSERT_EQ(sent.size(), 9u);
        // Level 3 gives code 2 in plane 0 and code 4 in plane 4, both in the upper half of the
        // second byte.
        EXPECT_EQ(sent[1], BandWithLine(0, {0x00, 0x00, 0x00, 0x00, 0x20, 0x80}));
        EXPECT_EQ(sent[5], BandWithLine(0, {0x00, 0x00, 0x00, 0x00, 0x40, 0x80}));
        // Once one plane has ink, the other bands of the set are sent too, empty.
        for (int p : {2, 3, 4, 6, 7, 8}) EXPECT_EQ(sent[p], kEmptyBand) << p;
    }
    {
        SCOPED_TRACE("no ink inside the window");
        Line line(0);
        line.Plane(0, {0x70, 0x00, 0x01}, 6, 1, 1);
        // Without ink in the window not even empty bands go out.
        EXPECT_EQ(OneLinePage(kCm5, line), Chunks{});
    }
}

// ---- 3. Bad lines are refused and change nothing ----------------------------------------------

// Everything a refused call must leave as it was.
struct Snapshot {
    // The raw bytes of the context record, so a moved cursor or changed pointer in it shows
    // without naming the field.
    Bytes context;
    int16_t state;
    OutputChunkList list;
    std::vector<std::pair<const uint8_t*, uint32_t>> entries;  // the bytes may be stale after an acknowledgement
    std::vector<Bytes> blocks;
    int32_t live;

    explicit Snapshot(Job& job) {
        auto& ctx = job.ctx();
        const auto* raw = reinterpret_cast<const uint8_t*>(&ctx);
        context.assign(raw, raw + sizeof ctx);
        state = job.state();
        // Copies only the list's own fields; its entries pointer still leads to the live array, so
        // the entries are recorded one by one below.
        list = *ctx.chunkHolder->list;
        for (int i = 0; i < list.count; ++i) entries.emplace_back(list.entries[i].data, list.entries[i].length);
        for (int p = 0; p < ctx.planeCount; ++p) {
            // Needs a started job, whose band and stage blocks exist and hold at least 256 bytes.
            // Bytes beyond these 256 are not compared.
            blocks.push_back(Bytes(ctx.planes[p].band.start, ctx.planes[p].band.start + 256));
            blocks.push_back(Bytes(ctx.stage[p].start, ctx.stage[p].start + 256));
        }
        blocks.push_back(Bytes(ctx.control.start, ctx.control.start + 80));
        live = bandjet::testing::LiveAllocations();
    }
    void ExpectUnchanged(Job& job) const {
        // Addresses are compared too, so this works only with the Job the first snapshot was taken
        // from.
        const Snapshot now(job);
        EXPECT_TRUE(now.context == context) << "context record changed";
        EXPECT_EQ(now.state, state);
        EXPECT_EQ(now.list.count, list.count);
        EXPECT_EQ(now.list.entries, list.entries);
        EXPECT_EQ(now.entries, entries);
        EXPECT_TRUE(now.blocks == blocks) << "block bytes changed";
        EXPECT_EQ(now.live, live);
    }
};

TEST(BadLines, RefusedWithNothingChanged) {
    Job job;
    job.Start(kCm1Bits1, 64);
    job.ProduceAcked(Inked(10));
    const Snapshot before(job);
    const OutputChunkList* list = job.list();

    EXPECT_EQ(OutputProduceThree(job.handle(), nullptr, &list), OutputBadCall) << "null line";
    before.ExpectUnchanged(job);
    Line ok(11);
    EXPECT_EQ(OutputProduceThree(job.handle(), ok.get(), nullptr), OutputBadCall) << "null list address";
    before.ExpectUnchanged(job);

    struct Case {
        const char* name;
        int32_t number;
        int16_t width, left, right;
    };
    const Case cases[] = {
        {"negative line number", -1, 8, 0, 0},  {"same line number", 10, 8, 0, 0},
        {"smaller line number", 9, 8, 0, 0},    {"negative width", 11, -8, 0, 0},
        {"negative left", 11, 8, -1, 0},        {"negative right", 11, 8, 0, -1},
        {"wider than the page", 11, 65, 0, 0},  {"wider than the page in plane 3", 11, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line bad(c.number);
        Bytes wide(16, 0x40);
        // Width 0 selects the case where plane 0 is good and plane 3 is 65 pixels wide on a
        // 64-pixel page: all planes have to be checked before one of them is taken in.
        if (c.width == 0) {
            bad.Plane(0, {0x40}, 8).Plane(3, wide, 65);
        } else {
            bad.Plane(0, wide, c.width, c.left, c.right);
        }
        EXPECT_EQ(OutputProduceThree(job.handle(), bad.get(), &list), OutputBadCall);
        before.ExpectUnchanged(job);
    }
    // A line of exactly the page's width, and a window without pixels, are accepted.
    Line full(11);
    // Eight bytes at 1 bit per pixel are exactly 64 pixels. In plane 1 the margins overlap, 8 - 6
    // - 5 = -3, which counts as an empty window and not as an error.
    full.Plane(0, Bytes(8, 0x40), 64).Plane(1, {0xFF}, 8, 6, 5);
    EXPECT_EQ(job.Produce(full).status, OutputOk);
    job.Complete();
}

TEST(BadLines, LineNumbersMustGrowAcrossBands) {
    Job job;
    job.Start(kCm2Bits1, 64);
    job.ProduceAcked(Inked(0));
    job.ProduceAcked(Inked(20));  // band change
    const Snapshot before(job);
    for (int32_t number : {15, 20, 19, 0}) {
        Line bad = Inked(number);
        const OutputChunkList* list = job.list();
        EXPECT_EQ(OutputProduceThree(job.handle(), bad.get(), &list), OutputBadCall) << number;
        before.ExpectUnchanged(job);
    }
    EXPECT_EQ(job.ProduceAcked(Inked(21)).status, OutputOk);
}

TEST(BadLines, RefusedFirstLineLeavesTheStartCommandsUnsent) {
    Job job;
    job.Start(kCm2Bits1, 64);
    const Snapshot before(job);
    const OutputChunkList* list = nullptr;
    Line bad(-5);
    bad.Plane(0, {0x40}, 8);
    EXPECT_EQ(OutputProduceThree(job.handle(), bad.get(), &list), OutputBadCall);
    EXPECT_EQ(list, nullptr);
    before.ExpectUnchanged(job);
    // The refused call must not use up the start commands; they go out with the first accepted
    // line.
    EXPECT_EQ(job.ProduceAcked(Inked(0)).chunks, Chunks{kStart});
}

TEST(BadLines, PageEndCallsRefuseANullListAddress) {
    {
        Job job;
        job.Start(kCm2Bits1, 256, 1);
        job.ProduceAcked(Inked(0));
        const Snapshot before(job);
        EXPECT_EQ(OutputFormFeedThree(job.handle(), nullptr, 16), OutputBadCall);
        before.ExpectUnchanged(job);
        // Once the page is fed, a flush ends the job instead of sending a page, so its argument
        // check is tested on that path as well.
        job.FormFeedAcked(16);
        const Snapshot fed(job);
        EXPECT_EQ(OutputFlushThree(job.handle(), nullptr), OutputBadCall) << "page-mode job end";
        fed.ExpectUnchanged(job);
    }
    Job job;
    job.Start(kCm2Bits1);
    job.ProduceAcked(Inked(0));
    const Snapshot before(job);
    EXPECT_EQ(OutputFlushThree(job.handle(), nullptr), OutputBadCall);
    before.ExpectUnchanged(job);
}

TEST(BadLines, ChunkListOfMoreThan110EntriesIsRefused) {
    // Colour mode 1 with the plane set still to announce: plane set, four bands, then skips.
    const int32_t most = 105 * 32767;  // 105 skip commands: 110 chunks
    {
        Job job;
        job.Start(kCm1Bits1);
        job.ProduceAcked(Inked(0));
        const Snapshot before(job);
        const OutputChunkList* list = job.list();
        // Going from band 0 to band b skips b - 1 bands. Here b is most + 2, so the skip is most +
        // 1 bands: a 106th command, and 111 chunks.
        Line far(16 * (1 + most + 1));
        far.Plane(0, {0x40}, 8);
        EXPECT_EQ(OutputProduceThree(job.handle(), far.get(), &list), OutputBadCall);
        before.ExpectUnchanged(job);
    }
    Job job;
    job.Start(kCm1Bits1);
    job.ProduceAcked(Inked(0));
    // Band most + 1 takes exactly 105 full skips, which with the plane set and four bands makes
    // 110 chunks.
    const Output out = job.Produce(Inked(16 * (1 + most)));
    ASSERT_EQ(out.status, OutputOk);
    EXPECT_EQ(out.chunks.size(), 110u);
    EXPECT_EQ(out.chunks.back(), Skip(32767));
    job.Complete();
}

TEST(BadLines, FirstLineSoFarDownThatThePageCouldNotEndIsRefused) {
    // The flush of a four-plane page sends at most the pending skips, a plane set and four bands;
    // 104 skip commands fit beside them in 110 chunks, 105 do not.
    const int32_t farthest = 104 * 32767;
    {
        Job job;
        job.Start(kCm1Bits1);
        const Snapshot before(job);
        const OutputChunkList* list = job.list();
        // The skip before a first line is counted from the top of the page, so band farthest + 1
        // needs a 105th command. The refusal comes with the line, although the skips would go out
        // only at the flush.
        Line far(16 * (farthest + 1));
        far.Plane(0, {0x40}, 8);
        EXPECT_EQ(OutputProduceThree(job.handle(), far.get(), &list), OutputBadCall);
        before.ExpectUnchanged(job);
    }
    Job job;
    job.Start(kCm1Bits1);
    job.ProduceAcked(Inked(16 * farthest));
    const Output out = job.FlushAcked();
    // 104 skips, one plane set and four bands.
    EXPECT_EQ(out.chunks.size(), 109u);
    EXPECT_EQ(job.state(), 2);
}

// ---- 4. A band never overflows its block ------------------------------------------------------

// A line of n bytes whose neighbours always differ: one literal per 128 bytes.
Bytes Dense(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = i % 2 ? 0x22 : 0x11;
    return b;
}
// The 2 stands for the record's first and closing bytes, and each started group of 128 adds a
// control byte: 16383 bytes need 128 of them, 16513 in all.
int32_t DenseRecordSize(int32_t n) { return 2 + n + (n + 127) / 128; }

TEST(BandCapacity, ALineThatFitsIsTakenOneByteMoreIsRefused) {
    for (int next : {3, 9}) {
        SCOPED_TRACE(testing::Message() << "next line " << next);
        Job job;
        job.Start(kCm2Bits4, 32767);
        for (int n = 0; n < 3; ++n) {
            Line line(n);
            line.Plane(0, Dense(16383), 32766);
            ASSERT_EQ(job.ProduceAcked(line).status, OutputOk);
        }
        auto& band = job.ctx().planes[0].band;
        const int32_t used = HeaderLength(band);
        ASSERT_EQ(used, 3 * DenseRecordSize(16383));
        // Blank lines take 2 bytes each, both those before the next line and those after it, which
        // the flush still has to write. Either value of next leaves 62459 - 49539 - 24 = 12896.
        const int32_t room = 62459 - used - 2 * (next - 3) - 2 * (15 - next);
        int32_t n = 1;
        while (DenseRecordSize(n) < room) ++n;
        // The size grows by 2 where a new control byte starts, so the search could step over room.
        // Here n = 12794 meets it: 2 + 12794 + 100.
        ASSERT_EQ(DenseRecordSize(n), room);
        ASSERT_EQ(DenseRecordSize(n + 1), room + 1);

        const Snapshot before(job);
        const OutputChunkList* list = job.list();
        Line tooLong(next);
        // Two pixels share a byte at 4 bits, so the width is twice the byte count.
        tooLong.Plane(0, Dense(static_cast<size_t>(n) + 1), static_cast<int16_t>(2 * (n + 1)));
        EXPECT_EQ(OutputProduceThree(job.handle(), tooLong.get(), &list), OutputBadCall);
        before.ExpectUnchanged(job);
        EXPECT_EQ(HeaderLength(band), used);

        Line fits(next);
        fits.Plane(0, Dense(static_cast<size_t>(n)), static_cast<int16_t>(2 * n));
        ASSERT_EQ(job.ProduceAcked(fits).status, OutputOk);
        // The blank records before this line are already in the band; those after it are added by
        // the flush.
        EXPECT_EQ(HeaderLength(band), 62459 - 2 * (15 - next));
        const Output end = job.FlushAcked();
        ASSERT_EQ(end.chunks.size(), 2u);
        // 62459 bytes of records and 5 of header.
        EXPECT_EQ(end.chunks[1].size(), 62464u) << "the band fills its block exactly";
    }
}

// ---- 5. Running out of control blocks ---------------------------------------------------------

TEST(ControlBlocks, ExhaustionGivesNoMemoryAndARetrySendsTheSameBytes) {
    {
        SCOPED_TRACE("band change with a skip command");
        Job job;
        job.Start(kCm2Bits1);
        job.ProduceAcked(Inked(0));
        const Snapshot before(job);
        // The band change needs a plane set and a skip command, each in a control block of its
        // own, so the one empty head is not enough and a block must be allocated.
        bandjet::testing::FailAllocationsFrom(1);
        EXPECT_EQ(job.Produce(Inked(16 * 3)).status, OutputNoMemory);
        bandjet::testing::ResetAllocationHook();
        EXPECT_EQ(job.state(), 3);
        EXPECT_EQ(bandjet::testing::LiveAllocations(), before.live);
        before.ExpectUnchanged(job);
        // Bands 1 and 2 lie between the two lines, hence a skip of 2.
        EXPECT_EQ(job.ProduceAcked(Inked(16 * 3)).chunks, (Chunks{kSetK, BandWithLine(0, kInk), Skip(2)}));
    }
    {
        SCOPED_TRACE("flush with pending skip and plane set");
        Job job;
        job.Start(kCm2Bits1);
        job.ProduceAcked(Inked(16 * 3));
        const int32_t live = bandjet::testing::LiveAllocations();
        bandjet::testing::FailAllocationsFrom(1);
        // The skip to band 3 was not sent with the line, so the flush needs two control blocks,
        // one for it and one for the plane set.
        EXPECT_EQ(job.Flush().status, OutputNoMemory);
        bandjet::testing::ResetAllocationHook();
        EXPECT_EQ(job.state(), 3);
        EXPECT_EQ(bandjet::testing::LiveAllocations(), live);
        EXPECT_EQ(job.FlushAcked().chunks, (Chunks{Skip(3), kSetK, BandWithLine(0, kInk)}));
    }
    {
        SCOPED_TRACE("form feed");
        Job job;
        job.Start(kCm2Bits1, 256, 1);
        job.ProduceAcked(Inked(16 * 3));
        const int32_t live = bandjet::testing::LiveAllocations();
        bandjet::testing::FailAllocationsFrom(1);
        EXPECT_EQ(job.FormFeed(64).status, OutputNoMemory);
        bandjet::testing::ResetAllocationHook();
        EXPECT_EQ(job.state(), 11);
        EXPECT_EQ(bandjet::testing::LiveAllocations(), live);
        // In page mode the start commands go out with the form feed, so this call needs three
        // control blocks.
        EXPECT_EQ(job.FormFeedAcked(64).chunks, (Chunks{kStart, Skip(3), kSetK, BandWithLine(0, kInk)}));
    }
    {
        SCOPED_TRACE("closed right after the failure");
        Job job;
        job.Start(kCm2Bits1);
        job.ProduceAcked(Inked(0));
        bandjet::testing::FailAllocationsFrom(1);
        // Band 70000 is a skip of 69999 bands, three commands of 32767, 32767 and 4465, beside the
        // plane set.
        EXPECT_EQ(job.Produce(Inked(16 * 70000)).status, OutputNoMemory);
        // The Job closes the context and checks that nothing is left.
    }
}

// ---- 6. Page-mode flush ends the job ----------------------------------------------------------

TEST(PageModeEnd, FlushAfterAPageCommitsAndItsAcknowledgementReleasesThePage) {
    Job job;
    job.Start(kCm1Bits1, 256, 1);
    job.ProduceAcked(Inked(0));
    job.FormFeedAcked(16);
    const Output out = job.Flush();
    EXPECT_EQ(out.status, OutputOk);
    // The page already went out with the form feed, so nothing is left to send. The empty answer
    // still has to be acknowledged, and that releases the page.
    EXPECT_EQ(out.chunks, Chunks{});
    EXPECT_EQ(job.state(), 16);
    EXPECT_EQ(job.ctx().lastOperation, bandjet::kOperationFlush);
    ASSERT_EQ(job.Complete(), OutputOk);
    EXPECT_EQ(job.state(), 19);
    ExpectPageReleased(job);
}

// ---- 7. A band the form feed does not send is emptied -----------------------------------------

TEST(UnsentBand, NextPageStartsInAnEmptyBand) {
    Job job;
    job.Start(kCm2Bits1, 256, 1);
    job.ProduceAcked(Inked(992 + 3));
    EXPECT_EQ(job.FormFeedAcked(1000).chunks, Chunks{kStart});
    EXPECT_EQ(BlockBytes(job.ctx().planes[0].band), kEmptyBand);
    ASSERT_EQ(job.InitPart(kCm2Bits1, 256, 1), OutputOk);
    EXPECT_TRUE(job.ProduceAcked(Inked(2)).chunks.empty());
    EXPECT_EQ(job.FormFeedAcked(16).chunks, (Chunks{kStart, kSetK, BandWithLine(2, kInk)}));
}

}  // namespace
}  // namespace bjtest
