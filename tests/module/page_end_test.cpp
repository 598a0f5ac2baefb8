// The end of a page: flush, form feed and what their acknowledgements finish.
#include "job_fixture.h"

namespace bjtest {
namespace {

// Ends pages by flush or form feed and checks the chunks handed back, the job's state and what is
// left for the acknowledgement to finish. A test starts a job, hands over lines if it needs them,
// ends the page and closes that call with Complete. A flushed page goes from state 7 to 2 and is
// released; a form feed goes from 15 to 10 and leaves the band block in place, emptied. Some tests
// write fields through ctx() to reach a case directly.
TEST(Flush, PageWithoutLinesSendsTheStartCommandsAndReleasesThePage) {
    Job job;
    job.Start(kCm1Bits1);
    const Output out = job.Flush();
    EXPECT_EQ(out.chunks, Chunks{kStart});
    EXPECT_EQ(job.ctx().lastOperation, bandjet::kOperationFlush);
    EXPECT_EQ(job.state(), 7);
    EXPECT_EQ(job.ctx().startSent, bandjet::kStartNotSent) << "the flush does not change it";
    ASSERT_EQ(job.Complete(), OutputOk);
    EXPECT_EQ(job.state(), 2);
    ExpectPageReleased(job);
}

TEST(Flush, LastBandOfEveryPlaneIsCompletedAndSentWithoutFormFeed) {
    Job job;
    job.Start(kCm3Bits1);
    job.ProduceAcked(Inked(5, {0, 1, 2, 3}));
    const Output out = job.Flush();
    const Bytes band = BandWithLine(5, kInk);
    EXPECT_EQ(out.chunks, (Chunks{kSetCMYK, band, band, band, band}));
    // Five blank records of 2 bytes, the 4-byte ink record and ten more blanks make 34; the 5-byte
    // band header is not counted.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(HeaderLength(job.ctx().planes[p].band), 34) << "10 blank records added";
    // The flush moves this mark itself, before Complete; a form feed leaves that to the
    // acknowledgement.
    EXPECT_EQ(job.ctx().planes[0].emitted.bandNumber, 1);
    job.Complete();
}

TEST(Flush, ColourModeTwoWithThreeBandsPending) {
    const Bytes record = {0x00, 0x00, 0x07, 0x80};
    const Bytes band = Band(Cat({Blanks(5), record, Blanks(10)}));
    EXPECT_EQ(Bytes(band.begin(), band.begin() + 5), (Bytes{0x1B, 0x28, 0x46, 0x22, 0x00}));
    const Chunks want = {Skip(3), kSetK, band};
    {
        SCOPED_TRACE("through the calls: first line in band 3");
        Job job;
        job.Start(kCm2Bits1);
        Line line(16 * 3 + 5);
        line.Full(0, {0x07}, 1);
        job.ProduceAcked(line);
        EXPECT_EQ(job.ctx().pendingSkip, 3);
        EXPECT_EQ(job.Flush().chunks, want);
        EXPECT_EQ(job.ctx().planes[0].emitted.bandNumber, 4);
        EXPECT_EQ(job.state(), 7);
        job.Complete();
    }
    {
        SCOPED_TRACE("constructed: line 5 of band 2 with three bands pending");
        Job job;
        job.Start(kCm2Bits1);
        Line line(16 * 2 + 5);
        line.Full(0, {0x07}, 1);
        job.ProduceAcked(line);
        // Set by hand to show that the skip count comes from this field and not from the line's
        // band number, which is 2 here.
        job.ctx().pendingSkip = 3;
        EXPECT_EQ(job.ctx().planeSetState, 0);
        EXPECT_EQ(job.Flush().chunks, want);
        // The mark counts on from the band the line was in, 2 + 1, whatever the skip was.
        EXPECT_EQ(job.ctx().planes[0].emitted.bandNumber, 3);
        EXPECT_EQ(job.state(), 7);
        job.Complete();
    }
}

TEST(Flush, PageModeJobBeforeAnyPageSendsStartCommandsAndFormFeed) {
    Job job;
    ASSERT_EQ(job.InitTwo(kCm1Bits1, 1), OutputOk);
    const Output out = job.Flush();
    // No page was set up, so the band height of the second start command is still 0.
    Bytes start = kStart;
    start[11] = 0x00;
    EXPECT_EQ(out.chunks, (Chunks{start, {0x0C}}));
    EXPECT_EQ(job.state(), 16);
    ASSERT_EQ(job.Complete(), OutputOk);
    EXPECT_EQ(job.state(), 19);
}

TEST(FormFeed, LastBandIsSentOnlyWithinFeedLines) {
    struct Case {
        int32_t feedLines;
        Chunks sent;
        int32_t bandAfter;
    };
    const Case cases[] = {
        {1000, {kStart}, 62},
        {1008, {kStart, Skip(62), kSetK, BandWithLine(3, kInk)}, 63},
        {5000, {kStart, Skip(62), kSetK, BandWithLine(3, kInk)}, 63},
        {-16, {kStart}, 62},
        {0, {kStart}, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "feedLines " << c.feedLines);
        Job job;
        job.Start(kCm2Bits1, 256, 1);
        job.ProduceAcked(Inked(992 + 3));
        const Output out = job.FormFeed(c.feedLines);
        EXPECT_EQ(out.chunks, c.sent);
        EXPECT_EQ(job.ctx().lastOperation, bandjet::kOperationFormFeed);
        EXPECT_EQ(job.ctx().feedLines, c.feedLines);
        // Still 62 even when the band is among the chunks: only Complete moves the mark on.
        EXPECT_EQ(job.ctx().planes[0].emitted.bandNumber, 62);
        EXPECT_EQ(job.state(), 15);
        ASSERT_EQ(job.Complete(), OutputOk);
        EXPECT_EQ(job.state(), 10);
        EXPECT_EQ(job.ctx().planes[0].emitted.bandNumber, c.bandAfter);
        EXPECT_EQ(job.ctx().planes[0].emitted.lineInBand, 15);
        // The block is emptied in the unsent cases too, so no line of this page can reach the next
        // one.
        EXPECT_EQ(BlockBytes(job.ctx().planes[0].band), kEmptyBand);
    }
}

TEST(FormFeed, StartCommandsOnEveryFormFeed) {
    Job job;
    job.Start(kCm2Bits1, 256, 1);
    for (int page = 0; page < 3; ++page) {
        if (page > 0) {
            ASSERT_EQ(job.InitPart(kCm2Bits1, 256, 1), OutputOk);
        }
        const Output first = job.ProduceAcked(Inked(0));
        EXPECT_EQ(first.chunks, page == 0 ? Chunks{kStart} : Chunks{}) << page;
        const Output feed = job.FormFeedAcked(16);
        Chunks want = {kStart};
        // The plane set is announced once and stays in force across page-mode pages, unlike the
        // start commands.
        if (page == 0) want.push_back(kSetK);
        want.push_back(BandWithLine(0, kInk));
        EXPECT_EQ(feed.chunks, want) << page;
    }
    EXPECT_EQ(job.FlushAcked().chunks, Chunks{});
}

TEST(FormFeed, RefusedWhenTheJobIsNotInPageMode) {
    Job job;
    job.Start(kCm2Bits1, 256, 1);
    // Cleared behind the job's back, so that the refusal is seen to depend on this field while the
    // state still is 11.
    job.ctx().pageMode = 0;
    const OutputChunkList* list = nullptr;
    EXPECT_EQ(OutputFormFeedThree(job.handle(), &list, 16), OutputBadCall);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(job.state(), 11);
    EXPECT_EQ(job.ctx().lastOperation, bandjet::kOperationNone);
    job.ctx().pageMode = 1;
}

TEST(Completion, RefusedWithoutAProducingCall) {
    Job job;
    job.Start(kCm2Bits1);
    EXPECT_EQ(job.Complete(), OutputOutOfSequence);
    EXPECT_EQ(job.state(), 3);
}

}  // namespace
}  // namespace bjtest
