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

// The states the guard itself moves to outside the tables: where OutputOpen leaves the word in
// the normal table, and where a page-mode job setup starts in the page-mode table.
constexpr int16_t kStateOpened = 1;
constexpr int16_t kStatePageModeOpened = 9;
constexpr int16_t kNormalTable = 0;
constexpr int16_t kPageModeTable = 1;

constexpr TransitionTable NormalTable = {
    /* 0 */ {{{0, 1}}, 1, OutputOutOfSequence},
    /* 1 */ {{{1, 2}}, 1, OutputOutOfSequence},
    /* 2 */ {{}, 0, OutputOutOfSequence},
    /* 3 */ {{{2, 3}}, 1, OutputOutOfSequence},
    /* 4 */ {{{3, 4}}, 1, OutputOutOfSequence},
    /* 5 */ {{{4, 3}, {5, 6}, {7, 2}}, 3, OutputOutOfSequence},
    /* 6 */ {{{3, 7}, {6, 7}}, 2, OutputOutOfSequence},
    /* 7 */ {{{3, 5}, {6, 5}}, 2, OutputOutOfSequence},
    /* 8 */ {{}, 0, OutputFailed},
    /* 9 */ {{}, 0, OutputFailed},
    /* 10 */ {{{2, 0}}, 1, OutputOutOfSequence},
};

constexpr TransitionTable PageModeTable = {
    /* 0 */ {{{8, 9}}, 1, OutputOutOfSequence},
    /* 1 */ {{{9, 10}}, 1, OutputOutOfSequence},
    /* 2 */ {{}, 0, OutputOutOfSequence},
    /* 3 */ {{{10, 11}}, 1, OutputOutOfSequence},
    /* 4 */ {{{11, 12}}, 1, OutputOutOfSequence},
    /* 5 */ {{{12, 11}, {13, 14}, {15, 10}, {17, 18}, {16, 19}}, 5, OutputOutOfSequence},
    /* 6 */ {{{10, 16}, {18, 16}}, 2, OutputOutOfSequence},
    /* 7 */ {{{10, 17}, {18, 17}}, 2, OutputOutOfSequence},
    /* 8 */ {{{11, 15}, {14, 15}}, 2, OutputOutOfSequence},
    /* 9 */ {{{11, 13}, {14, 13}}, 2, OutputOutOfSequence},
    /* 10 */ {{{9, 8}, {19, 8}}, 2, OutputOutOfSequence},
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
    word->state = kStateOpened;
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
        (*sequence)->state = kStatePageModeOpened;
        (*sequence)->table = kPageModeTable;
    }
    return OutputOk;
}

bool SequenceJobSetupOpen(SequenceState* const* sequence) {
    return sequence != nullptr && *sequence != nullptr && (*sequence)->table == kNormalTable &&
           (*sequence)->state == kStateOpened;
}

}  // namespace bandjet
