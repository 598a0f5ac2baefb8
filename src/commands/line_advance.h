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

}  // namespace bandjet
