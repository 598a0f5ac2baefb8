// Creating and releasing contexts, and the entries of the earlier interface generation.
#include "bandjet/output.h"
#include "context/buffer_blocks.h"
#include "context/output_context.h"
#include "interface/sequence_guard.h"
#include "platform/memory.h"

namespace bandjet {
namespace {

// Everything OutputOpen allocates, in reverse order; null pointers are skipped.
void ReleaseContextCore(OutputContext* context) {
    FreeAndClear(&context->sequence);
    FreeAndClear(&context->control.start);
    // The list and its entries are reached through the holder, so they are freed before it.
    if (context->chunkHolder != nullptr) {
        FreeAndClear(&context->chunkHolder->entries);
        FreeAndClear(&context->chunkHolder->list);
        FreeAndClear(&context->chunkHolder);
    }
}

}  // namespace
}  // namespace bandjet

using namespace bandjet;

extern "C" {

// Builds the context in steps and stores it in the handle only once every step has succeeded; on
// failure the caller's handle is left null.
int16_t OutputOpen(OutputHandle* handle) {
    if (handle == nullptr) return OutputOpenFailed;
    *handle = nullptr;

    auto* context = static_cast<OutputContext*>(AllocZeroed(sizeof(OutputContext)));
    if (context == nullptr) return OutputOpenFailed;

    bool ok = false;
    context->chunkHolder = static_cast<ChunkListHolder*>(AllocZeroed(sizeof(ChunkListHolder)));
    if (context->chunkHolder != nullptr) {
        ChunkListHolder& holder = *context->chunkHolder;
        holder.list = static_cast<OutputChunkList*>(AllocZeroed(sizeof(OutputChunkList)));
        if (holder.list != nullptr) {
            holder.entries = static_cast<OutputChunk*>(AllocZeroed(sizeof(OutputChunk) * kMaxChunks));
        }
        // The holder starts zeroed, so entries is also null when the list allocation failed, and
        // this one test covers both.
        if (holder.entries != nullptr) {
            context->control.capacity = kControlBlockCapacity;
            context->control.start = static_cast<uint8_t*>(AllocZeroed(kControlBlockCapacity));
            context->control.cursor = context->control.start;
            context->control.next = nullptr;
            context->control.fillMark = 0;
            ok = context->control.start != nullptr && SequenceCreate(&context->sequence) == OutputOk;
        }
    }
    // Zeroed allocation leaves the pointer of any step not reached at null, so one cleanup serves
    // a failure at any point. The context itself is freed separately.
    if (!ok) {
        ReleaseContextCore(context);
        FreeMemory(context);
        return OutputOpenFailed;
    }
    context->lastLineNumber = -1;
    *handle = context;
    return OutputOpened;
}

// Makes no SequenceCheck, so a job can be closed at any stage, even between a producing call and
// its acknowledgement.
void OutputClose(OutputHandle* handle) {
    OutputContext* context = ContextOf(handle);
    if (context == nullptr) return;
    FreeAndClear(&context->sequence);
    ReleasePageBuffers(*context);
    // Comes before ReleaseContextCore, which frees the chain's first block.
    ResetControlChain(*context);
    ReleaseContextCore(context);
    FreeMemory(context);
    *handle = nullptr;
}

// These entries take no handle and refuse every call, so they cannot alter a context.
int16_t OutputInit(void) { return OutputBadCall; }
int16_t OutputProduce(void) { return OutputBadCall; }
int16_t OutputProduceTwo(void) { return OutputBadCall; }
int16_t OutputFlush(void) { return OutputBadCall; }
int16_t OutputFormFeed(void) { return OutputBadCall; }
int16_t OutputComplete(void) { return OutputBadCall; }

}  // extern "C"
