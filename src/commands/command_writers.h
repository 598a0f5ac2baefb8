// Byte formats of the printer commands and the writers shared by the producing calls.
#pragma once

#include <cstdint>

#include "context/output_context.h"

namespace bandjet {

inline constexpr int kStartCommandsSize = 12;
inline constexpr int kSkipCommandSize = 7;
inline constexpr uint8_t kFormFeed = 0x0C;
inline constexpr uint8_t kBandHeader[kBandHeaderSize] = {0x1B, 0x28, 0x46, 0x00, 0x00};

// Plane sets: which planes a sent band carries.
inline constexpr int16_t kPlaneSetNone = 0;    // nothing announced since the page setup
inline constexpr int16_t kPlaneSetK = 1;       // the K plane alone
inline constexpr int16_t kPlaneSetSmallK = 2;  // the k plane alone
inline constexpr int16_t kPlaneSetBothK = 3;   // the K and the k plane
inline constexpr int16_t kPlaneSetAll = 4;     // every plane of the colour mode

// The 12 bytes of the two start commands at the block's cursor; no chunk is added.
void WriteStartCommands(const OutputContext& context, BufferBlock* block);

// The writers below run after the call's planning: they take control blocks the planning
// reserved (ReserveControlBlocks) and chunks it made room for, so they cannot fail and return
// nothing; checked builds stop when the planning fell short.

// Skip commands for count bands (count >= 1), split at 32767, each in its own control block and
// chunk.
void WriteSkipCommands(OutputContext& context, int32_t count);

// The plane-set command of a plane set other than kPlaneSetNone in the context's colour mode, as
// a control chunk.
void WritePlaneSetCommand(OutputContext& context, int16_t planeSet);

// The form feed byte as a control chunk.
void WriteFormFeed(OutputContext& context);

// The start commands in a control block of their own, as a chunk.
void WriteStartChunk(OutputContext& context);

// Skip commands needed for count bands.
constexpr int32_t SkipCommandCount(int32_t count) {
    return count <= 0 ? 0 : (count - 1) / kMaxSkipCount + 1;
}

// Writes the empty band command header at the start of a block.
void WriteBandHeader(BufferBlock* block);

}  // namespace bandjet
