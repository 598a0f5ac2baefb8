// The guard operations that are not inline: the sequence word itself and the page-mode switch.
#include "interface/sequence_guard.h"

#include "modes/mode_key.h"
#include "platform/memory.h"

namespace bandjet {

using guard::kNormalTable;
using guard::kPageModeTable;

int16_t SequenceCreate(SequenceState** sequence) {
    auto* word = static_cast<SequenceState*>(AllocZeroed(sizeof(SequenceState)));
    if (word == nullptr) return OutputFailed;
    // The block arrives zero-filled, which reads as kIdle; without this store the job setup event
    // would be refused, since the normal table accepts it only from kOpened.
    word->state = kOpened;
    word->table = kNormalTable;
    *sequence = word;
    return OutputOk;
}

int16_t SequenceEnterPageMode(SequenceState* const* sequence, const PrintSettings* settings) {
    // This must pass before the switch: a word already moved to the page-mode table, or past job
    // setup, fails here and stays unchanged.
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
