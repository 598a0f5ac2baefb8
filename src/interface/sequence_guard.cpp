// The two transition tables and the guard operations over them.
#include "interface/sequence_guard.h"

#include "modes/mode_key.h"
#include "platform/memory.h"

namespace bandjet {
namespace {

struct Transition {
    int16_t from;
    int16_t to;
};

// An event's transitions, searched in order, and the status when none matches.
struct EventRule {
    Transition transitions[5];
    int16_t count;
    int16_t refusal;
};

using TransitionTable = EventRule[kEventCount];

constexpr int16_t kNormalTable = 0;
constexpr int16_t kPageModeTable = 1;

constexpr TransitionTable NormalTable = {
    /* 0 */ {{{kIdle, kOpened}}, 1, OutputOutOfSequence},
    /* 1 job setup */ {{{kOpened, kJobReady}}, 1, OutputOutOfSequence},
    /* 2 */ {{}, 0, OutputOutOfSequence},
    /* 3 page setup */ {{{kJobReady, kPageOpen}}, 1, OutputOutOfSequence},
    /* 4 produce */ {{{kPageOpen, kLineOwed}}, 1, OutputOutOfSequence},
    /* 5 complete */
    {{{kLineOwed, kPageOpen}, {kEvent7Owed, kAfterEvent7}, {kFlushOwed, kJobReady}}, 3, OutputOutOfSequence},
    /* 6 flush */ {{{kPageOpen, kFlushOwed}, {kAfterEvent7, kFlushOwed}}, 2, OutputOutOfSequence},
    /* 7 */ {{{kPageOpen, kEvent7Owed}, {kAfterEvent7, kEvent7Owed}}, 2, OutputOutOfSequence},
    /* 8 form feed */ {{}, 0, OutputFailed},
    /* 9 */ {{}, 0, OutputFailed},
    /* 10 */ {{{kJobReady, kIdle}}, 1, OutputOutOfSequence},
};

constexpr TransitionTable PageModeTable = {
    /* 0 */ {{{kPageModeIdle, kPageModeOpened}}, 1, OutputOutOfSequence},
    /* 1 job setup */ {{{kPageModeOpened, kPageModeJobReady}}, 1, OutputOutOfSequence},
    /* 2 */ {{}, 0, OutputOutOfSequence},
    /* 3 page setup */ {{{kPageModeJobReady, kPageModePageOpen}}, 1, OutputOutOfSequence},
    /* 4 produce */ {{{kPageModePageOpen, kPageModeLineOwed}}, 1, OutputOutOfSequence},
    /* 5 complete */
    {{{kPageModeLineOwed, kPageModePageOpen},
      {kEvent9Owed, kAfterEvent9},
      {kFormFeedOwed, kPageModeJobReady},
      {kPageModeEvent7Owed, kPageModeAfterEvent7},
      {kPageModeFlushOwed, kJobFinished}},
     5,
     OutputOutOfSequence},
    /* 6 flush */
    {{{kPageModeJobReady, kPageModeFlushOwed}, {kPageModeAfterEvent7, kPageModeFlushOwed}}, 2, OutputOutOfSequence},
    /* 7 */
    {{{kPageModeJobReady, kPageModeEvent7Owed}, {kPageModeAfterEvent7, kPageModeEvent7Owed}}, 2, OutputOutOfSequence},
    /* 8 form feed */ {{{kPageModePageOpen, kFormFeedOwed}, {kAfterEvent9, kFormFeedOwed}}, 2, OutputOutOfSequence},
    /* 9 */ {{{kPageModePageOpen, kEvent9Owed}, {kAfterEvent9, kEvent9Owed}}, 2, OutputOutOfSequence},
    /* 10 */ {{{kPageModeOpened, kPageModeIdle}, {kJobFinished, kPageModeIdle}}, 2, OutputOutOfSequence},
};

// The matching transition of the event in the word's table, or null.
const Transition* FindTransition(const SequenceState& word, int16_t event, int16_t* refusal) {
    const EventRule& rule = (word.table == kNormalTable ? NormalTable : PageModeTable)[event];
    *refusal = rule.refusal;
    for (int i = 0; i < rule.count; ++i) {
        if (rule.transitions[i].from == word.state) return &rule.transitions[i];
    }
    return nullptr;
}

bool EventValid(SequenceState* const* sequence, int16_t event) {
    return sequence != nullptr && *sequence != nullptr && event >= 0 && event < kEventCount;
}

}  // namespace

int16_t SequenceCreate(SequenceState** sequence) {
    auto* word = static_cast<SequenceState*>(AllocZeroed(sizeof(SequenceState)));
    if (word == nullptr) return OutputFailed;
    word->state = kOpened;
    word->table = kNormalTable;
    *sequence = word;
    return OutputOk;
}

int16_t SequenceCheck(SequenceState* const* sequence, int16_t event) {
    if (!EventValid(sequence, event)) return OutputFailed;
    int16_t refusal = 0;
    return FindTransition(**sequence, event, &refusal) != nullptr ? int16_t{OutputOk} : refusal;
}

int16_t SequenceCommit(SequenceState* const* sequence, int16_t event) {
    if (!EventValid(sequence, event)) return OutputFailed;
    int16_t refusal = 0;
    const Transition* transition = FindTransition(**sequence, event, &refusal);
    if (transition == nullptr) return OutputFailed;
    (*sequence)->state = transition->to;
    return OutputOk;
}

int16_t SequenceEnterPageMode(SequenceState* const* sequence, const PrintSettings* settings) {
    if (!SequenceJobSetupOpen(sequence)) return OutputFailed;
    if (PageModeRequested(settings)) {
        (*sequence)->state = kPageModeOpened;
        (*sequence)->table = kPageModeTable;
    }
    return OutputOk;
}

bool SequenceJobSetupOpen(SequenceState* const* sequence) {
    return sequence != nullptr && *sequence != nullptr && (*sequence)->table == kNormalTable &&
           (*sequence)->state == kOpened;
}

}  // namespace bandjet
