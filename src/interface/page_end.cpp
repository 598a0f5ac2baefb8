// The end of a page (flush, form feed) and the acknowledgement of every producing call.
#include <cstring>

#include "bandjet/output.h"
#include "commands/command_writers.h"
#include "commands/line_advance.h"
#include "context/buffer_blocks.h"
#include "context/output_context.h"
#include "interface/sequence_guard.h"
#include "platform/checks.h"

namespace bandjet {
namespace {

// The chunk list and control blocks of a page-end call are checked before anything is written:
// its own commands, and the finished bands it sends up to band end. The chunks the call will hand
// out go to planned.
int16_t PlanPageEnd(OutputContext& context, int32_t fixedCommands, int32_t end, int32_t* planned) {
    const FinishedBandsPlan sent = PlanFinishedBands(context, end);
    const int32_t chunks = fixedCommands + sent.chunks;
    if (chunks > kMaxChunks) return OutputBadCall;
    *planned = chunks;
    return ReserveControlBlocks(context, fixedCommands + sent.controls);
}

// The whole bands within the first feedLines lines: the form feed sends the bands before it.
int32_t FedBands(const OutputContext& context) {
    return context.linesPerBand > 0 ? context.feedLines / context.linesPerBand : 0;
}

void AcknowledgeBandChange(OutputContext& context) {
    AcknowledgeSentBands(context, context.planes[0].current.bandNumber);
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
    const int32_t limit = AcknowledgeSentBands(context, FedBands(context));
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
    // Every band the chains hold is finished: the page ends here.
    const int32_t end = sendsBand ? context->planes[0].emitted.bandNumber + context->bandRingSize
                                  : context->planes[0].emitted.bandNumber;
    int32_t planned = 0;
    status = PlanPageEnd(*context, (sendsStart ? 1 : 0) + (sendsFormFeed ? 1 : 0), end, &planned);
    if (status < 0) return status;

    BeginChunkList(*context);
    context->lastOperation = kOperationFlush;
    if (sendsStart) WriteStartChunk(*context);
    if (sendsBand) {
        CompleteBandUnderConstruction(*context);
        SendFinishedBands(*context, end, SentBandMarks::kAdvanced);
    }
    if (sendsFormFeed) WriteFormFeed(*context);
    BANDJET_CHECK(ChunkCount(*context) == planned);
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
    const int32_t end = FedBands(*context);
    int32_t planned = 0;
    status = PlanPageEnd(*context, 1, end, &planned);
    if (status < 0) {
        context->feedLines = savedFeed;
        return status;
    }

    BeginChunkList(*context);
    WriteStartChunk(*context);
    context->lastOperation = kOperationFormFeed;
    CompleteBandUnderConstruction(*context);
    SendFinishedBands(*context, end, SentBandMarks::kPutBack);
    BANDJET_CHECK(ChunkCount(*context) == planned);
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
