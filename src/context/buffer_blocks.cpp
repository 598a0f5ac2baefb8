// Block chains and the chunk list.
#include "context/buffer_blocks.h"

#include "platform/checks.h"
#include "platform/memory.h"

namespace bandjet {

// Keeps command bytes in linked blocks and describes their filled spans to the caller as chunks. A
// block counts as empty while its cursor equals its start, so advancing the cursor is what takes
// it out of the free search. Chunks point into the blocks without copying, so freeing or rewinding
// a block invalidates the chunks made from it.
BufferBlock* AppendBlock(BufferBlock* last, int32_t capacity) {
    auto* block = static_cast<BufferBlock*>(AllocZeroed(sizeof(BufferBlock)));
    if (block == nullptr) return nullptr;
    block->start = static_cast<uint8_t*>(AllocZeroed(capacity));
    if (block->start == nullptr) {
        FreeMemory(block);
        return nullptr;
    }
    block->cursor = block->start;
    block->capacity = capacity;
    block->next = nullptr;
    block->fillMark = 0;
    // Linked only after both allocations succeed, so a failure leaves the chain unchanged. last
    // must be the tail, because its old next is overwritten.
    last->next = block;
    return block;
}

BufferBlock* FindFreeBlock(BufferBlock* head) {
    BufferBlock* block = head;
    for (;;) {
        if (block->cursor == block->start) return block;
        if (block->next == nullptr) return AppendBlock(block, kControlBlockCapacity);
        block = block->next;
    }
}

namespace {

// Frees every block after the head, with its bytes, and leaves the head the chain's only block.
void FreeTail(BufferBlock* head) {
    BufferBlock* block = head->next;
    while (block != nullptr) {
        // Read next before the record that holds it is freed.
        BufferBlock* next = block->next;
        FreeMemory(block->start);
        FreeMemory(block);
        block = next;
    }
    head->next = nullptr;
}

}  // namespace

void ReleaseChain(BufferBlock* head) {
    FreeAndClear(&head->start);
    FreeTail(head);
}

void AppendChunk(OutputContext& context, const BufferBlock* block) {
    OutputChunkList* list = context.chunkHolder->list;
    BANDJET_CHECK(list->count < kMaxChunks);
    if (list->count >= kMaxChunks) return;
    OutputChunk& chunk = context.chunkHolder->entries[list->count];
    chunk.data = block->start;
    // The length is fixed here; bytes written to the block later are not in this chunk.
    chunk.length = static_cast<uint32_t>(block->cursor - block->start);
    chunk.reserved = 0;
    ++list->count;
}

int16_t ReserveControlBlocks(OutputContext& context, int32_t n) {
    // Most lines need no command of their own: nothing to count.
    if (n <= 0) return OutputOk;
    BufferBlock* block = &context.control;
    for (;;) {
        // Empty blocks already in the chain count towards n: for n = 3 with a used head and one
        // empty block, n drops to 2 and two are appended. With more empties than needed, n goes
        // negative and nothing is added.
        if (block->cursor == block->start) --n;
        if (block->next == nullptr) break;
        block = block->next;
    }
    for (; n > 0; --n) {
        block = AppendBlock(block, kControlBlockCapacity);
        if (block == nullptr) return OutputNoMemory;
    }
    return OutputOk;
}

// Returns the same block until something is written to it, so fill one before asking for the next.
BufferBlock* ReservedControlBlock(OutputContext& context) {
    BufferBlock* block = &context.control;
    while (block != nullptr && block->cursor != block->start) block = block->next;
    BANDJET_CHECK(block != nullptr);
    // Unchecked builds still look for memory rather than write through a null block.
    return block != nullptr ? block : FindFreeBlock(&context.control);
}

int32_t ChunkCount(const OutputContext& context) { return context.chunkHolder->list->count; }

void ResetControlChain(OutputContext& context) {
    FreeTail(&context.control);
    // The head keeps its area and is only rewound.
    context.control.cursor = context.control.start;
    context.control.fillMark = 0;
}

void BeginChunkList(OutputContext& context) { context.chunkHolder->list->count = 0; }

void HandOutChunkList(OutputContext& context, const OutputChunkList** chunks) {
    context.chunkHolder->list->entries = context.chunkHolder->entries;
    *chunks = context.chunkHolder->list;
}

void ReleasePageBuffers(OutputContext& context) {
    for (int p = 0; p < kMaxPlanes; ++p) {
        ReleaseChain(&context.planes[p].band);
        FreeAndClear(&context.stage[p].start);
        context.stage[p].cursor = nullptr;
    }
    for (int p = 0; p < kMaxPlanes; ++p) FreeAndClear(&context.scratch[p]);
    // With the areas gone, the next page setup must not reuse them.
    context.pageReady = 0;
}

}  // namespace bandjet
