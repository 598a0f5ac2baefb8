// One finished band: skipped when no plane has ink, else sent under its plane set.
#include "commands/line_advance.h"

#include "commands/command_writers.h"
#include "commands/line_encoder.h"
#include "context/buffer_blocks.h"
#include "platform/checks.h"

namespace bandjet {
namespace {

// Decides whether a finished band is sent or only counted as skipped. LineAdvance tests the planes
// for ink, folds the result into a plane set, and either raises pendingSkip or writes the owed
// skips, a changed plane set and the band blocks, in that order. The planning functions reach the
// same choice without changing the context, so they must run while pendingSkip and planeSetState
// are still what LineAdvance will meet. Sending and acknowledging both walk the bands from plane
// 0's emitted band number.
struct BlackPlanes {
    int16_t kPlane;       // the plane named K, -1 when the colour mode has none
    int16_t smallKPlane;  // the plane named k, -1 when none
};

// Indexed by colour mode. No plane index equals -1, so comparing against an absent plane simply
// fails.
constexpr BlackPlanes kBlackPlanes[6] = {{-1, -1}, {-1, 3}, {0, -1}, {3, -1}, {3, 4}, {-1, 3}};

// A blank record is two bytes and an inked one at least four, so a band of linesPerBand records
// has ink exactly when its length is neither 0 nor 2 x linesPerBand. Lines the band still lacks
// count as the blank records that will complete it.
bool PlaneHasInk(const OutputContext& context, int plane) {
    const PlaneState& state = context.planes[plane];
    const BufferBlock* block = BandBlock(context, plane, state.emitted.bandNumber);
    int32_t length = BandLength(block);
    // With 16 lines per band and lineInBand 9, six lines are missing: ten blank records (20 bytes)
    // plus 12 make 32, which is 2 x 16, so the plane has no ink.
    const int32_t missing = context.linesPerBand - 1 - state.emitted.lineInBand;
    if (missing > 0) length += kBlankRecordSize * missing;
    return length != 0 && length != kBlankRecordSize * context.linesPerBand;
}

// The set only grows. With K at plane 3 and k at plane 4, ink in both gives kPlaneSetBothK in
// either order, while ink in plane 0 gives kPlaneSetAll, which no later plane changes.
int16_t AddToPlaneSet(int16_t set, int plane, const BlackPlanes& black) {
    if (set == kPlaneSetAll) return set;
    if (plane == black.kPlane) return set == kPlaneSetNone ? kPlaneSetK : set == kPlaneSetSmallK ? kPlaneSetBothK : set;
    if (plane == black.smallKPlane) return set == kPlaneSetNone ? kPlaneSetSmallK : set == kPlaneSetK ? kPlaneSetBothK : set;
    return kPlaneSetAll;
}

bool InPlaneSet(int16_t set, int plane, const BlackPlanes& black) {
    switch (set) {
        case kPlaneSetK: return plane == black.kPlane;
        case kPlaneSetSmallK: return plane == black.smallKPlane;
        case kPlaneSetBothK: return plane == black.kPlane || plane == black.smallKPlane;
        case kPlaneSetAll: return true;
        default: return false;
    }
}

const BlackPlanes& BlackPlanesOf(int16_t colorMode) {
    // Entry 0 names no black plane, so under an unknown mode ink in any plane leads to
    // kPlaneSetAll.
    return kBlackPlanes[colorMode >= 0 && colorMode <= 5 ? colorMode : 0];
}

}  // namespace

void ResetBandBlock(BufferBlock* block) {
    // Only bytes 3 and 4 are cleared; the three before them must already stand there from
    // WriteBandHeader.
    block->start[3] = 0;
    block->start[4] = 0;
    block->cursor = block->start + kBandHeaderSize;
}

int16_t PlaneSetOfBand(const OutputContext& context) {
    const BlackPlanes& black = BlackPlanesOf(context.colorMode);
    int16_t set = kPlaneSetNone;
    for (int p = 0; p < context.planeCount; ++p) {
        if (PlaneHasInk(context, p)) set = AddToPlaneSet(set, p, black);
    }
    return set;
}

int32_t AdvanceControlCommands(const OutputContext& context, int16_t planeSet) {
    if (planeSet == kPlaneSetNone) return 0;
    return SkipCommandCount(context.pendingSkip) + (planeSet != context.planeSetState ? 1 : 0);
}

// With three bands pending, K last announced and K and k inked, this gives one skip command, one
// plane-set command and two band blocks: 4 chunks.
int32_t AdvanceChunkCount(const OutputContext& context, int16_t planeSet) {
    if (planeSet == kPlaneSetNone) return 0;
    const BlackPlanes& black = BlackPlanesOf(context.colorMode);
    int32_t bands = 0;
    for (int p = 0; p < context.planeCount; ++p) bands += InPlaneSet(planeSet, p, black) ? 1 : 0;
    return AdvanceControlCommands(context, planeSet) + bands;
}

void LineAdvance(OutputContext& context) {
    const BlackPlanes& black = BlackPlanesOf(context.colorMode);
    BufferBlock* blocks[kMaxPlanes] = {};
    int16_t set = kPlaneSetNone;
    for (int p = 0; p < context.planeCount; ++p) {
        blocks[p] = BandBlock(context, p, context.planes[p].emitted.bandNumber);
        if (PlaneHasInk(context, p)) {
            set = AddToPlaneSet(set, p, black);
        } else {
            // A blank plane may still be sent under kPlaneSetAll; resetting it first makes it go
            // out as a bare header instead of a row of blank records.
            ResetBandBlock(blocks[p]);
        }
    }
    if (set == kPlaneSetNone) {
        // Nothing is written yet: successive blank bands add up here and share skip commands once
        // an inked band follows.
        ++context.pendingSkip;
        return;
    }
    // The skips cover bands that precede this one, so they must be queued before its planes.
    if (context.pendingSkip > 0) {
        WriteSkipCommands(context, context.pendingSkip);
        context.pendingSkip = 0;
    }
    if (set != context.planeSetState) WritePlaneSetCommand(context, set);
    // Remembering the set lets following bands with the same planes go without a new command.
    context.planeSetState = set;
    for (int p = 0; p < context.planeCount; ++p) {
        if (InPlaneSet(set, p, black)) AppendChunk(context, blocks[p]);
    }
}

void CompleteBandUnderConstruction(OutputContext& context) {
    for (int p = 0; p < context.planeCount; ++p) {
        LineMark& emitted = context.planes[p].emitted;
        BufferBlock* block = BandBlock(context, p, emitted.bandNumber);
        for (int32_t line = emitted.lineInBand + 1; line < context.linesPerBand; ++line) AppendBlankRecord(block);
        // Moving the mark to the last line makes a second call append nothing, and keeps
        // PlaneHasInk from counting the filled lines again as missing.
        emitted.lineInBand = static_cast<int16_t>(context.linesPerBand - 1);
    }
}

int32_t FinishedBandLimit(const OutputContext& context, int32_t end) {
    const int32_t first = context.planes[0].emitted.bandNumber;
    // With first band 7, a ring of 1 and end 10 the limit is 8. An end at or below the first band
    // is returned as it is, and the loops over the bands then do nothing.
    return end < first + context.bandRingSize ? end : first + context.bandRingSize;
}

FinishedBandsPlan PlanFinishedBands(const OutputContext& context, int32_t end) {
    const int32_t bands = FinishedBandLimit(context, end) - context.planes[0].emitted.bandNumber;
    if (bands <= 0) return {0, 0, kPlaneSetNone};
    BANDJET_CHECK(bands == 1);
    // Lines still missing count as blank here, so the plan is the same before and after
    // CompleteBandUnderConstruction.
    const int16_t planeSet = PlaneSetOfBand(context);
    return {AdvanceChunkCount(context, planeSet), AdvanceControlCommands(context, planeSet), planeSet};
}

void SendFinishedBands(OutputContext& context, int32_t end, SentBandMarks marks) {
    const int32_t first = context.planes[0].emitted.bandNumber;
    // Taken before the loop, since FinishedBandLimit reads the emitted band number the loop
    // advances.
    const int32_t limit = FinishedBandLimit(context, end);
    for (int32_t band = first; band < limit; ++band) {
        LineAdvance(context);
        // LineAdvance finds its blocks through these numbers, so they move on only after the band
        // is handled.
        for (int p = 0; p < context.planeCount; ++p) ++context.planes[p].emitted.bandNumber;
    }
    if (marks == SentBandMarks::kAdvanced) return;
    // Every plane gets plane 0's old number back, which relies on all planes standing in the same
    // band. AcknowledgeSentBands then starts from that band again.
    for (int p = 0; p < context.planeCount; ++p) context.planes[p].emitted.bandNumber = first;
}

int32_t AcknowledgeSentBands(OutputContext& context, int32_t end) {
    const int32_t first = context.planes[0].emitted.bandNumber;
    const int32_t limit = FinishedBandLimit(context, end);
    for (int32_t band = first; band < limit; ++band) {
        for (int p = 0; p < context.planeCount; ++p) {
            // The block is looked up by the emitted number, so it must be emptied before that
            // number advances.
            ResetBandBlock(BandBlock(context, p, context.planes[p].emitted.bandNumber));
            ++context.planes[p].emitted.bandNumber;
        }
    }
    return limit;
}

}  // namespace bandjet
