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

// Allocates the sequence word in state 1 of the normal table; -1 when memory runs out.
[[nodiscard]] int16_t SequenceCreate(SequenceState** sequence);

// May the event happen now? 0, or the status the table gives for a refusal; changes nothing.
[[nodiscard]] int16_t SequenceCheck(SequenceState* const* sequence, int16_t event);

// Performs the event's transition; -1 when the table has none for the current state.
[[nodiscard]] int16_t SequenceCommit(SequenceState* const* sequence, int16_t event);

// Switches a freshly opened word to the page-mode table when the settings ask for it.
[[nodiscard]] int16_t SequenceEnterPageMode(SequenceState* const* sequence, const PrintSettings* settings);

// True while job setup may still happen: the word exists and stands where OutputOpen left it.
[[nodiscard]] bool SequenceJobSetupOpen(SequenceState* const* sequence);

}  // namespace bandjet
