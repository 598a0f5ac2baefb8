// Block chains that hold every command byte, and the chunk list that points into them.
#pragma once

#include <cstdint>

#include "context/output_context.h"

namespace bandjet {

// Links a new empty block of the given capacity behind last; null when memory runs out.
BufferBlock* AppendBlock(BufferBlock* last, int32_t capacity);

// The first empty block of the chain, or a new 80-byte block behind its end; null when out of memory.
BufferBlock* FindFreeBlock(BufferBlock* head);

// Frees the head's area and every further block; the head record itself stays.
void ReleaseChain(BufferBlock* head);

// The block of a plane's band chain that holds band n; inline, as every line asks it for each
// plane, and a chain of one block (every page's) answers at once.
inline const BufferBlock* BandBlock(const OutputContext& context, int plane, int32_t band) {
    const BufferBlock* block = &context.planes[plane].band;
    const int32_t ring = context.bandRingSize;
    if (ring <= 1) return block;
    for (int32_t steps = band % ring; steps > 0 && block->next != nullptr; --steps) block = block->next;
    return block;
}

inline BufferBlock* BandBlock(OutputContext& context, int plane, int32_t band) {
    return const_cast<BufferBlock*>(BandBlock(static_cast<const OutputContext&>(context), plane, band));
}

// Adds {start, cursor - start} of the block to the chunk list. The call's planning made room;
// checked builds stop when it did not, and no build writes past the list.
void AppendChunk(OutputContext& context, const BufferBlock* block);

// Makes sure the control chain holds at least n empty blocks, so the commands of one call can
// never run out of memory half-way. -108 when memory runs out; the blocks added stay linked.
[[nodiscard]] int16_t ReserveControlBlocks(OutputContext& context, int32_t n);

// The first empty control block, one of those ReserveControlBlocks set aside for the call;
// checked builds stop when the planning reserved too few (others append a block, null when
// memory runs out).
BufferBlock* ReservedControlBlock(OutputContext& context);

// Chunks in the list of the call under way.
int32_t ChunkCount(const OutputContext& context);

// Frees every control block behind the head and empties the head.
void ResetControlChain(OutputContext& context);

// Starts a producing call's list (count 0) and hands it to the caller at its end.
void BeginChunkList(OutputContext& context);
void HandOutChunkList(OutputContext& context, const OutputChunkList** chunks);

// Releases every plane's band chain, staging area and scratch line.
void ReleasePageBuffers(OutputContext& context);

}  // namespace bandjet
