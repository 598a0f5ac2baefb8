// The call-order guard: a table-driven state machine over the driver's events.
#pragma once

#include <cstdint>

#include "bandjet/output.h"
#include "context/output_context.h"

namespace bandjet {

// Events raised by the guarded calls; 0, 2, 7, 9 and 10 have transitions but no call.
inline constexpr int16_t kEventJobSetup = 1;
inline constexpr int16_t kEventPageSetup = 3;
inline constexpr int16_t kEventProduce = 4;
inline constexpr int16_t kEventComplete = 5;
inline constexpr int16_t kEventFlush = 6;
inline constexpr int16_t kEventFormFeed = 8;

inline constexpr int kEventCount = 11;

// The guard's states. The normal table runs 0 to 7, the page-mode table 8 to 19; "owed" marks a
// state that only the acknowledgement (kEventComplete) leaves. The numbers are what the sequence
// word stores, so they stay as they are.
enum GuardState : int16_t {
    kIdle = 0,
    kOpened = 1,           // where OutputOpen leaves the word
    kJobReady = 2,
    kPageOpen = 3,
    kLineOwed = 4,         // a line produced, its chunks not yet acknowledged
    kEvent7Owed = 5,       // behind event 7, which no call raises
    kAfterEvent7 = 6,
    kFlushOwed = 7,
    kPageModeIdle = 8,
    kPageModeOpened = 9,   // where a page-mode job setup switches the word to
    kPageModeJobReady = 10,
    kPageModePageOpen = 11,
    kPageModeLineOwed = 12,
    kEvent9Owed = 13,      // behind event 9, which no call raises
    kAfterEvent9 = 14,
    kFormFeedOwed = 15,
    kPageModeFlushOwed = 16,
    kPageModeEvent7Owed = 17,
    kPageModeAfterEvent7 = 18,
    kJobFinished = 19,     // a page-mode job flushed and acknowledged: only OutputClose is left
};

// The two transition tables. Every producing call and its acknowledgement check and commit an
// event, so the guard's lookups are inline.
namespace guard {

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

inline constexpr int16_t kNormalTable = 0;
inline constexpr int16_t kPageModeTable = 1;

inline constexpr TransitionTable NormalTable = {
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

inline constexpr TransitionTable PageModeTable = {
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
inline const Transition* FindTransition(const SequenceState& word, int16_t event, int16_t* refusal) {
    const EventRule& rule = (word.table == kNormalTable ? NormalTable : PageModeTable)[event];
    *refusal = rule.refusal;
    for (int i = 0; i < rule.count; ++i) {
        if (rule.transitions[i].from == word.state) return &rule.transitions[i];
    }
    return nullptr;
}

inline bool EventValid(SequenceState* const* sequence, int16_t event) {
    return sequence != nullptr && *sequence != nullptr && event >= 0 && event < kEventCount;
}

}  // namespace guard

// Allocates the sequence word in state 1 of the normal table; -1 when memory runs out.
[[nodiscard]] int16_t SequenceCreate(SequenceState** sequence);

// May the event happen now? 0, or the status the table gives for a refusal; changes nothing.
[[nodiscard]] inline int16_t SequenceCheck(SequenceState* const* sequence, int16_t event) {
    if (!guard::EventValid(sequence, event)) return OutputFailed;
    int16_t refusal = 0;
    return guard::FindTransition(**sequence, event, &refusal) != nullptr ? int16_t{OutputOk} : refusal;
}

// Performs the event's transition; -1 when the table has none for the current state.
[[nodiscard]] inline int16_t SequenceCommit(SequenceState* const* sequence, int16_t event) {
    if (!guard::EventValid(sequence, event)) return OutputFailed;
    int16_t refusal = 0;
    const guard::Transition* transition = guard::FindTransition(**sequence, event, &refusal);
    if (transition == nullptr) return OutputFailed;
    (*sequence)->state = transition->to;
    return OutputOk;
}

// Switches a freshly opened word to the page-mode table when the settings ask for it.
[[nodiscard]] int16_t SequenceEnterPageMode(SequenceState* const* sequence, const PrintSettings* settings);

// True while job setup may still happen: the word exists and stands where OutputOpen left it.
[[nodiscard]] bool SequenceJobSetupOpen(SequenceState* const* sequence);

}  // namespace bandjet
