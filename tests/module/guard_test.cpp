// The call-order guard through the exported calls: every state of both tables against every
// guarded call, the legacy entries, null handles and the job sequences a driver runs.
#include "interface/sequence_guard.h"
#include "job_fixture.h"

namespace bjtest {
namespace {

// The values index kCallNames, kNormalRules and kPageRules, so a new call needs an entry at the
// same position in all three, placed before kCallCount.
enum Call { kInitTwo, kInitPart, kProduce, kComplete, kFlush, kFormFeed, kCallCount };
const char* const kCallNames[kCallCount] = {"InitTwo", "InitPart", "Produce", "Complete", "Flush", "FormFeed"};

// An accepted move of the guard. A state that no transition of a call names in from refuses that
// call and stays as it is.
struct Transition {
    int from, to;
};

// The tables as the driver sees them: for each call, its transitions and its refusal status.
struct CallRule {
    // Empty when the table accepts the call in no state, as for FormFeed in the normal table.
    std::vector<Transition> transitions;
    // Expected status wherever no transition matches. It belongs to the call and the table
    // together: FormFeed is refused with OutputFailed in the normal table but with
    // OutputOutOfSequence in the page-mode one.
    int16_t refusal;
};

using bandjet::kAfterEvent7, bandjet::kAfterEvent9, bandjet::kEvent7Owed, bandjet::kEvent9Owed,
    bandjet::kFlushOwed, bandjet::kFormFeedOwed, bandjet::kJobFinished, bandjet::kJobReady,
    bandjet::kLineOwed, bandjet::kOpened, bandjet::kPageModeAfterEvent7, bandjet::kPageModeEvent7Owed,
    bandjet::kPageModeFlushOwed, bandjet::kPageModeJobReady, bandjet::kPageModeLineOwed,
    bandjet::kPageModePageOpen, bandjet::kPageOpen;

// One row per call, in the order of kCallNames.
const CallRule kNormalRules[kCallCount] = {
    // InitTwo: only a freshly opened context; OutputFailed from the page-mode switch otherwise
    {{{kOpened, kJobReady}}, OutputFailed},
    /* InitPart */ {{{kJobReady, kPageOpen}}, OutputOutOfSequence},
    /* Produce */ {{{kPageOpen, kLineOwed}}, OutputOutOfSequence},
    /* Complete */
    {{{kLineOwed, kPageOpen}, {kEvent7Owed, kAfterEvent7}, {kFlushOwed, kJobReady}}, OutputOutOfSequence},
    /* Flush */ {{{kPageOpen, kFlushOwed}, {kAfterEvent7, kFlushOwed}}, OutputOutOfSequence},
    /* FormFeed */ {{}, OutputFailed},
};

// Complete has one transition per owed acknowledgement, and the state it leaves decides where it
// leads. Flush starts from kPageModeJobReady here, not from an open page, and its acknowledgement
// ends in kJobFinished, which no row lists as a starting state, so nothing leads out of it.
const CallRule kPageRules[kCallCount] = {
    /* InitTwo */ {{}, OutputFailed},  // kOpened never occurs in the page-mode table
    /* InitPart */ {{{kPageModeJobReady, kPageModePageOpen}}, OutputOutOfSequence},
    /* Produce */ {{{kPageModePageOpen, kPageModeLineOwed}}, OutputOutOfSequence},
    /* Complete */
    {{{kPageModeLineOwed, kPageModePageOpen},
      {kEvent9Owed, kAfterEvent9},
      {kFormFeedOwed, kPageModeJobReady},
      {kPageModeEvent7Owed, kPageModeAfterEvent7},
      {kPageModeFlushOwed, kJobFinished}},
     OutputOutOfSequence},
    /* Flush */
    {{{kPageModeJobReady, kPageModeFlushOwed}, {kPageModeAfterEvent7, kPageModeFlushOwed}}, OutputOutOfSequence},
    /* FormFeed */ {{{kPageModePageOpen, kFormFeedOwed}, {kAfterEvent9, kFormFeedOwed}}, OutputOutOfSequence},
};

// Makes exactly one guarded call with fixed arguments, so over a run of CheckTable the expected
// status varies only with state and call. The 64 matches what Prepare passes to InitPart, and the
// line carries a single set pixel.
int16_t CallOnce(Job& job, Call call, int index, int16_t pageModeFlag) {
    const OutputChunkList* list = nullptr;
    const PrintSettings s = SettingsFor(index, 64, pageModeFlag);
    Line line(0);
    line.Full(0, {0x80}, 1);
    switch (call) {
        case kInitTwo: return OutputInitTwo(job.handle(), &s, OutputInterfaceVersion);
        case kInitPart: return OutputInitPart(job.handle(), &s);
        case kProduce: return OutputProduceThree(job.handle(), line.get(), &list);
        case kComplete: return OutputCompleteThree(job.handle());
        case kFlush: return OutputFlushThree(job.handle(), &list);
        case kFormFeed: return OutputFormFeedThree(job.handle(), &list, 64);
        // Reached only for kCallCount, which the loop in CheckTable stops short of.
        default: return 0;
    }
}

// Sets a context up as far as the state's natural history goes (opened, job set up, page set
// up), then puts the guard into the state itself, since several states lie behind events no
// call raises.
void Prepare(Job& job, int state, bool pageMode) {
    // InitTwo chooses the table from this flag, so pageMode has to agree with the table that state
    // belongs to.
    const int16_t flag = pageMode ? 1 : 0;
    const bool opened = state == bandjet::kOpened;
    const bool jobOnly = state == bandjet::kJobReady || state == bandjet::kPageModeJobReady;
    if (!opened) {
        ASSERT_EQ(job.InitTwo(kCm2Bits1, flag), OutputOk);
    }
    // The two job-ready states stop before page setup. All others except kOpened, the idle states
    // included, get a page first and are then overwritten below.
    if (!opened && !jobOnly) {
        ASSERT_EQ(job.InitPart(kCm2Bits1, 64, flag), OutputOk);
    }
    // Only the state is replaced. The table stays the one chosen at open or by InitTwo.
    job.ctx().sequence->state = static_cast<int16_t>(state);
}

// Tries each pair of state and call, with lastState included. In the normal table, kFlushOwed with
// Complete matches the third transition, so 0 and kJobReady are expected; kFlushOwed with Flush
// matches nothing, so OutputOutOfSequence and an unchanged kFlushOwed are expected.
void CheckTable(const CallRule (&rules)[kCallCount], int firstState, int lastState, bool pageMode) {
    for (int state = firstState; state <= lastState; ++state) {
        for (int call = 0; call < kCallCount; ++call) {
            SCOPED_TRACE(testing::Message() << "state " << state << ", " << kCallNames[call]);
            // Refusal is the starting assumption, and a matching transition below replaces both
            // values.
            int16_t status = rules[call].refusal;
            int next = state;
            for (const Transition& t : rules[call].transitions) {
                if (t.from == state) {
                    status = 0;
                    next = t.to;
                    break;
                }
            }
            // A new job for each pair keeps the state change of one accepted call from reaching
            // the next pair.
            Job job;
            Prepare(job, state, pageMode);
            // Read before the call because neither an accepted nor a refused call may change the
            // table here. The switch from normal to page mode needs kOpened with flag 1, a pair
            // this function is not run with.
            const int16_t table = job.table();
            EXPECT_EQ(CallOnce(job, static_cast<Call>(call), kCm2Bits1, pageMode ? 1 : 0), status);
            EXPECT_EQ(job.state(), next);
            EXPECT_EQ(job.table(), table);
        }
    }
}

TEST(GuardTable, NormalTableEveryStateAndCall) { CheckTable(kNormalRules, bandjet::kIdle, bandjet::kFlushOwed, false); }

TEST(GuardTable, PageModeTableEveryStateAndCall) {
    CheckTable(kPageRules, bandjet::kPageModeIdle, bandjet::kJobFinished, true);
}

// The literals pin the numeric values, so renumbering the states fails here even if the named
// constants still agree with each other.
TEST(Guard, OpenStartsInStateOneOfTheNormalTable) {
    Job job;
    ASSERT_EQ(job.opened(), OutputOpened);
    EXPECT_EQ(job.state(), 1);
    EXPECT_EQ(job.table(), 0);
}

TEST(Guard, RightAfterOpenOnlyJobSetupIsAllowed) {
    Job job;
    const OutputChunkList* list = nullptr;
    EXPECT_EQ(job.InitPart(kCm1Bits1), OutputOutOfSequence);
    // The temporary Line lives until the end of the full expression, so the pointer from get()
    // stays valid during the call.
    EXPECT_EQ(OutputProduceThree(job.handle(), Line(0).get(), &list), OutputOutOfSequence);
    EXPECT_EQ(OutputFlushThree(job.handle(), &list), OutputOutOfSequence);
    EXPECT_EQ(OutputCompleteThree(job.handle()), OutputOutOfSequence);
    EXPECT_EQ(OutputFormFeedThree(job.handle(), &list, 16), OutputFailed);
    // None of the three refused calls that take the list address may write to it.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(job.state(), 1);
}

TEST(Guard, NormalJobRunsThroughItsStates) {
    Job job;
    ASSERT_EQ(job.InitTwo(kCm1Bits1), OutputOk);
    EXPECT_EQ(job.state(), 2);
    EXPECT_EQ(job.InitTwo(kCm1Bits1), OutputFailed) << "a second job setup";
    // The second pass shows that an acknowledged flush leads back to state 2, from which another
    // page can start without a new job setup.
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(job.InitPart(kCm1Bits1), OutputOk);
        EXPECT_EQ(job.state(), 3);
        Line line(0);
        line.Full(0, {0x0F}, 1);
        ASSERT_EQ(job.Produce(line).status, OutputOk);
        EXPECT_EQ(job.state(), 4);
        // This refusal must not cancel the acknowledgement still owed: the Complete that follows
        // is accepted and moves 4 to 3.
        Line next(1);
        EXPECT_EQ(job.Produce(next).status, OutputOutOfSequence) << "before the acknowledgement";
        ASSERT_EQ(job.Complete(), OutputOk);
        EXPECT_EQ(job.state(), 3);
        ASSERT_EQ(job.Flush().status, OutputOk);
        EXPECT_EQ(job.state(), 7);
        ASSERT_EQ(job.Complete(), OutputOk);
        EXPECT_EQ(job.state(), 2);
    }
}

// Each page runs 10, 11, 12, 11, 15 and back to 10, with the form feed closing the page. The flush
// comes once, after the last page, and takes the job through 16 to 19.
TEST(Guard, PageModeJobRunsThroughItsStates) {
    Job job;
    ASSERT_EQ(job.InitTwo(kCm1Bits1, 1), OutputOk);
    EXPECT_EQ(job.state(), 10);
    EXPECT_EQ(job.table(), 1);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(job.InitPart(kCm1Bits1, 256, 1), OutputOk);
        EXPECT_EQ(job.state(), 11);
        Line line(0);
        line.Full(0, {0x0F}, 1);
        ASSERT_EQ(job.Produce(line).status, OutputOk);
        EXPECT_EQ(job.state(), 12);
        ASSERT_EQ(job.Complete(), OutputOk);
        EXPECT_EQ(job.state(), 11);
        ASSERT_EQ(job.FormFeed(16).status, OutputOk);
        EXPECT_EQ(job.state(), 15);
        ASSERT_EQ(job.Complete(), OutputOk);
        EXPECT_EQ(job.state(), 10);
    }
    ASSERT_EQ(job.Flush().status, OutputOk);
    EXPECT_EQ(job.state(), 16);
    ASSERT_EQ(job.Complete(), OutputOk);
    EXPECT_EQ(job.state(), 19);
    // State 19 is final, so even Complete is refused, as no acknowledgement is owed any more.
    const OutputChunkList* list = nullptr;
    EXPECT_EQ(job.InitPart(kCm1Bits1, 256, 1), OutputOutOfSequence);
    EXPECT_EQ(OutputFlushThree(job.handle(), &list), OutputOutOfSequence);
    EXPECT_EQ(OutputFormFeedThree(job.handle(), &list, 16), OutputOutOfSequence);
    EXPECT_EQ(OutputCompleteThree(job.handle()), OutputOutOfSequence);
    EXPECT_EQ(job.state(), 19);
}

// The table switch happens before the third argument is refused and is not undone. The job is left
// in state 9, where a retry with good arguments gets OutputFailed, because the page-mode table has
// no transition for InitTwo.
TEST(Guard, PageModeSwitchStaysWhenJobSetupIsRefused) {
    Job job;
    EXPECT_EQ(job.InitTwo(kCm1Bits1, 1, 488), OutputBadCall);
    EXPECT_EQ(job.state(), 9);
    EXPECT_EQ(job.table(), 1);
    EXPECT_EQ(job.InitTwo(kCm1Bits1, 1), OutputFailed);
    EXPECT_EQ(job.state(), 9);
}

// Without the page-mode switch the same refusal leaves state 1 untouched, so a corrected retry
// succeeds.
TEST(Guard, WrongVersionInNormalJobLeavesStateOne) {
    Job job;
    EXPECT_EQ(job.InitTwo(kCm1Bits1, 0, 488), OutputBadCall);
    EXPECT_EQ(job.state(), 1);
    EXPECT_EQ(job.InitTwo(kCm1Bits1), OutputOk);
    EXPECT_EQ(job.state(), 2);
}

TEST(Guard, PageModeFlagIsComparedWithOneExactly) {
    // 2 and -1 would pass a plain nonzero test, and 257 is 0x0101, which would equal 1 if cut to
    // its low byte. All of them must select the normal table.
    for (int16_t flag : std::initializer_list<int16_t>{0, 2, -1, 257}) {
        Job job;
        ASSERT_EQ(job.InitTwo(kCm1Bits1, flag), OutputOk);
        EXPECT_EQ(job.state(), 2) << "flag " << flag;
        EXPECT_EQ(job.table(), 0);
        EXPECT_EQ(job.ctx().pageMode, 0);
    }
    Job job;
    ASSERT_EQ(job.InitTwo(kCm1Bits1, 1), OutputOk);
    EXPECT_EQ(job.ctx().pageMode, 1);
}

TEST(Guard, LegacyEntriesRefuseInEveryStateAndChangeNothing) {
    // These entries take no arguments and so receive no handle; the checks confirm that the open
    // job's state stays put in states 1 to 4.
    int16_t (*const legacy[])() = {OutputInit, OutputProduce, OutputProduceTwo, OutputFlush, OutputFormFeed, OutputComplete};
    Job job;
    auto checkAll = [&](int state) {
        for (auto entry : legacy) {
            EXPECT_EQ(entry(), OutputBadCall);
            EXPECT_EQ(job.state(), state);
        }
    };
    checkAll(1);
    ASSERT_EQ(job.InitTwo(kCm1Bits1), OutputOk);
    checkAll(2);
    ASSERT_EQ(job.InitPart(kCm1Bits1), OutputOk);
    checkAll(3);
    ASSERT_EQ(job.Produce(Line(0)).status, OutputOk);
    checkAll(4);
    for (auto entry : legacy) EXPECT_EQ(entry(), OutputBadCall);
}

TEST(Guard, NullHandleVariableAndNullAddressAreRefused) {
    OutputHandle none = nullptr;
    const PrintSettings s = SettingsFor(kCm1Bits1);
    const OutputChunkList* list = nullptr;
    Line line(0);
    // Covers a valid address holding a null handle and a null address. The cast gives both
    // elements the same type, without which the list's type could not be deduced.
    for (OutputHandle* h : {&none, static_cast<OutputHandle*>(nullptr)}) {
        EXPECT_EQ(OutputInitTwo(h, &s, OutputInterfaceVersion), OutputBadCall);
        EXPECT_EQ(OutputInitPart(h, &s), OutputBadCall);
        EXPECT_EQ(OutputProduceThree(h, line.get(), &list), OutputBadCall);
        EXPECT_EQ(OutputFlushThree(h, &list), OutputBadCall);
        EXPECT_EQ(OutputFormFeedThree(h, &list, 16), OutputBadCall);
        EXPECT_EQ(OutputCompleteThree(h), OutputBadCall);
        OutputClose(h);  // does nothing
    }
    EXPECT_EQ(list, nullptr);
}

TEST(Guard, OpenWithNullAddressFails) { EXPECT_EQ(OutputOpen(nullptr), OutputOpenFailed); }

// Close takes the variable's address so that it can null it, and the second call then meets a null
// handle. A bare handle is used instead of a Job, which leaves both closes to the test itself.
TEST(Guard, CloseClearsTheVariableSoASecondCloseDoesNothing) {
    OutputHandle handle = nullptr;
    ASSERT_EQ(OutputOpen(&handle), OutputOpened);
    ASSERT_NE(handle, nullptr);
    OutputClose(&handle);
    EXPECT_EQ(handle, nullptr);
    OutputClose(&handle);
    EXPECT_EQ(bandjet::testing::LiveAllocations(), 0);
}

TEST(Guard, StatusIsASixteenBitValue) {
    Job job;
    const int16_t status = job.InitPart(kCm1Bits1);
    // As int16_t the status is -256, which would promote to int and differ from 0xFF00, that is
    // 65280. The cast to uint16_t compares the same 16 bits as an unsigned value.
    EXPECT_EQ(static_cast<uint16_t>(status), 0xFF00);
}

TEST(Guard, RefusedCallLeavesThePreviousChunkList) {
    Job job;
    job.Start(kCm1Bits1);
    Line line(0);
    line.Full(0, {0x0F}, 1);
    const Output first = job.Produce(line);
    ASSERT_EQ(first.status, OutputOk);
    const OutputChunkList* list = job.list();
    // This copy holds the count and the entries pointer but not the bytes behind them, so the
    // chunk contents are captured separately with ChunksOf.
    const OutputChunkList header = *list;
    const std::vector<Bytes> chunks = ChunksOf(list);
    Line next(1);
    // Starts out as the current list, so a refused call that cleared or redirected the
    // out-parameter would show up below. The unacknowledged first line is what makes both calls
    // out of sequence.
    const OutputChunkList* unchanged = list;
    EXPECT_EQ(OutputProduceThree(job.handle(), next.get(), &unchanged), OutputOutOfSequence);
    EXPECT_EQ(OutputFlushThree(job.handle(), &unchanged), OutputOutOfSequence);
    EXPECT_EQ(unchanged, list);
    EXPECT_EQ(list->count, header.count);
    EXPECT_EQ(list->entries, header.entries);
    EXPECT_EQ(ChunksOf(list), chunks);
    EXPECT_EQ(chunks, first.chunks);
}

}  // namespace
}  // namespace bjtest
