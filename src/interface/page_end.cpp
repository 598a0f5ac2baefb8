// The end of a page (flush, form feed) and the acknowledgement of every producing call.
#include <cstring>

#include "bandjet/output.h"
#include "commands/command_writers.h"
#include "commands/line_advance.h"
#include "context/buffer_blocks.h"
#include "context/output_context.h"
#include "interface/sequence_guard.h"

namespace bandjet {
namespace {

// The chunk list and control blocks of a page-end call are checked before anything is written.
int16_t PlanPageEnd(OutputContext& context, int32_t fixedCommands, bool sendsBand) {
    int32_t chunks = fixedCommands;
    int32_t controls = fixedCommands;
    if (sendsBand) {
        const int16_t set = PlaneSetOfBand(context);
        chunks += AdvanceChunkCount(context, set);
        controls += AdvanceControlCommands(context, set);
    }
    if (chunks > kMaxChunks) return OutputBadCall;
    return ReserveControlBlocks(context, controls);
}

int16_t WriteStartChunk(OutputContext& context) {
    BufferBlock* block = FindFreeBlock(&context.control);
    if (block == nullptr) return OutputNoMemory;
    WriteStartCommands(context, block);
    AppendChunk(context, block);
    return OutputOk;
}

// The last band the form feed sends: bands E up to the smaller of E + bandRingSize and the
// number of whole bands within the first feedLines lines.
int32_t FormFeedLimit(const OutputContext& context) {
    const int32_t first = context.planes[0].emitted.bandNumber;
    const int32_t fed = context.linesPerBand > 0 ? context.feedLines / context.linesPerBand : 0;
    return first + context.bandRingSize < fed ? first + context.bandRingSize : fed;
}

void AcknowledgeBandChange(OutputContext& context) {
    const int32_t first = context.planes[0].emitted.bandNumber;
    const int32_t next = context.planes[0].current.bandNumber;
    const int32_t limit = next < first + context.bandRingSize ? next : first + context.bandRingSize;
    for (int32_t band = first; band < limit; ++band) {
        for (int p = 0; p < context.planeCount; ++p) {
            ResetBandBlock(BandBlock(context, p, context.planes[p].emitted.bandNumber));
            ++context.planes[p].emitted.bandNumber;
        }
    }
    for (int p = 0; p < context.planeCount; ++p) {
        BufferBlock& stage = context.stage[p];
        stage.cursor = stage.start + stage.fillMark;
        BufferBlock* target = BandBlock(context, p, context.planes[p].current.bandNumber);
        const size_t staged = static_cast<size_t>(stage.cursor - stage.start);
        std::memcpy(target->start, stage.start, staged);
        target->cursor = target->start + staged;
        ResetBandBlock(&stage);
        stage.fillMark = static_cast<int32_t>(stage.cursor - stage.start);
        context.planes[p].emitted = context.planes[p].current;
    }
}

void AcknowledgeFormFeed(OutputContext& context) {
    const int32_t first = context.planes[0].emitted.bandNumber;
    const int32_t limit = FormFeedLimit(context);
    for (int32_t band = first; band < limit; ++band) {
        for (int p = 0; p < context.planeCount; ++p) {
            ResetBandBlock(BandBlock(context, p, context.planes[p].emitted.bandNumber));
            ++context.planes[p].emitted.bandNumber;
        }
    }
    // A band the form feed did not send is dropped with the page, so the next page's lines
    // start in an empty band.
    if (limit <= first) {
        for (int p = 0; p < context.planeCount; ++p) {
            ResetBandBlock(BandBlock(context, p, context.planes[p].emitted.bandNumber));
        }
    }
}

}  // namespace
}  // namespace bandjet

using namespace bandjet;

extern "C" {

int16_t OutputFlushThree(OutputHandle* handle, const OutputChunkList** chunks) {
    OutputContext* context = ContextOf(handle);
    if (context == nullptr) return OutputBadCall;
    int16_t status = SequenceCheck(&context->sequence, kEventFlush);
    if (status < 0) return status;
    if (chunks == nullptr) return OutputBadCall;

    const bool pageMode = context->pageMode == 1;
    // A page-mode job that has set up a page ends here: nothing is sent, and the acknowledgement
    // releases the page buffers and finishes the job.
    const bool endsPageModeJob = pageMode && context->bandRingSize == 1;
    const bool sendsStart = !endsPageModeJob && (context->startSent != kStartSent || (pageMode && context->bandRingSize != 1));
    const bool sendsBand = !endsPageModeJob && context->bandRingSize >= 1;
    const bool sendsFormFeed = !endsPageModeJob && pageMode && context->bandRingSize != 1;
    status = PlanPageEnd(*context, (sendsStart ? 1 : 0) + (sendsFormFeed ? 1 : 0), sendsBand);
    if (status < 0) return status;

    BeginChunkList(*context);
    context->lastOperation = kOperationFlush;
    if (sendsStart) WriteStartChunk(*context);
    if (sendsBand) {
        CompleteBandUnderConstruction(*context);
        const int32_t first = context->planes[0].emitted.bandNumber;
        for (int32_t band = first; band < first + context->bandRingSize; ++band) {
            LineAdvance(*context);
            for (int p = 0; p < context->planeCount; ++p) ++context->planes[p].emitted.bandNumber;
        }
    }
    if (sendsFormFeed) WriteFormFeed(*context);
    HandOutChunkList(*context, chunks);
    status = SequenceCommit(&context->sequence, kEventFlush);
    return status < 0 ? status : int16_t{OutputOk};
}

int16_t OutputFormFeedThree(OutputHandle* handle, const OutputChunkList** chunks, int32_t feedLines) {
    OutputContext* context = ContextOf(handle);
    if (context == nullptr) return OutputBadCall;
    int16_t status = SequenceCheck(&context->sequence, kEventFormFeed);
    if (status < 0) return status;
    if (chunks == nullptr || context->pageMode != 1) return OutputBadCall;

    const int32_t savedFeed = context->feedLines;
    context->feedLines = feedLines;
    const bool sendsBand = FormFeedLimit(*context) > context->planes[0].emitted.bandNumber;
    status = PlanPageEnd(*context, 1, sendsBand);
    if (status < 0) {
        context->feedLines = savedFeed;
        return status;
    }

    BeginChunkList(*context);
    WriteStartChunk(*context);
    context->lastOperation = kOperationFormFeed;
    CompleteBandUnderConstruction(*context);
    const int32_t first = context->planes[0].emitted.bandNumber;
    const int32_t limit = FormFeedLimit(*context);
    for (int32_t band = first; band < limit; ++band) {
        LineAdvance(*context);
        for (int p = 0; p < context->planeCount; ++p) ++context->planes[p].emitted.bandNumber;
    }
    for (int p = 0; p < context->planeCount; ++p) context->planes[p].emitted.bandNumber = first;
    HandOutChunkList(*context, chunks);
    status = SequenceCommit(&context->sequence, kEventFormFeed);
    return status < 0 ? status : int16_t{OutputOk};
}

int16_t OutputCompleteThree(OutputHandle* handle) {
    OutputContext* context = ContextOf(handle);
    if (context == nullptr) return OutputBadCall;
    int16_t status = SequenceCheck(&context->sequence, kEventComplete);
    if (status < 0) return status;

    switch (context->lastOperation) {
        case kProduceSameBand:
        case kProduceFirstBand:
            for (int p = 0; p < context->planeCount; ++p) context->planes[p].emitted = context->planes[p].current;
            break;
        case kProduceBandChange: AcknowledgeBandChange(*context); break;
        case kOperationFlush: ReleasePageBuffers(*context); break;
        case kOperationFormFeed: AcknowledgeFormFeed(*context); break;
        default: break;
    }
    ResetControlChain(*context);
    status = SequenceCommit(&context->sequence, kEventComplete);
    return status < 0 ? status : int16_t{OutputOk};
}

}  // extern "C"
