// The decision for one finished band: skip it, or send it under the right plane set.
#pragma once

#include <cstdint>

#include "context/output_context.h"

namespace bandjet {

// Sends or skips the band every plane's emitted mark stands in. Control blocks must have been
// reserved (AdvanceControlCommands); the chunk list must have room (AdvanceChunkCount).
void LineAdvance(OutputContext& context);

// Empties a band block back to its header.
void ResetBandBlock(BufferBlock* block);

// The plane set the band under construction would be sent with once completed with blank
// records; 0 when no plane has ink. Reads headers only, changes nothing.
int16_t PlaneSetOfBand(const OutputContext& context);

// Chunks and control commands LineAdvance appends for a band of that plane set.
int32_t AdvanceChunkCount(const OutputContext& context, int16_t planeSet);
int32_t AdvanceControlCommands(const OutputContext& context, int16_t planeSet);

// Fills every plane's band under construction with blank records up to its last line.
void CompleteBandUnderConstruction(OutputContext& context);

// Sending the finished bands, for a band change, a flush and a form feed: the bands from every
// plane's emitted band up to, not including, band end, at most the bandRingSize bands a plane's
// chain holds.

// The band after the last one SendFinishedBands(context, end) sends.
int32_t FinishedBandLimit(const OutputContext& context, int32_t end);

// Chunks and control commands SendFinishedBands(context, end) appends, for the planning, and the
// plane set of the band it sends (kPlaneSetNone when it sends none or skips it). Every chain
// holds one band, so the band under construction is the only one to count.
struct FinishedBandsPlan {
    int32_t chunks;
    int32_t controls;
    int16_t planeSet;
};
FinishedBandsPlan PlanFinishedBands(const OutputContext& context, int32_t end);

// Where SendFinishedBands leaves the emitted band numbers: put back, for the acknowledgement of
// a band change or form feed to move them, or advanced past the bands sent, as the flush leaves
// them for the acknowledgement that releases the page.
enum class SentBandMarks { kPutBack, kAdvanced };

// Sends or skips each finished band with LineAdvance.
void SendFinishedBands(OutputContext& context, int32_t end, SentBandMarks marks);

// The acknowledgement of bands SendFinishedBands(context, end, kPutBack) sent: empties each one's
// blocks and moves the emitted band numbers past it. Returns FinishedBandLimit(context, end).
int32_t AcknowledgeSentBands(OutputContext& context, int32_t end);

}  // namespace bandjet
