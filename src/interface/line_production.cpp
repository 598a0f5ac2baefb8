// OutputProduceThree: one raster line of every plane into the band under construction.
#include "bandjet/output.h"
#include "commands/command_writers.h"
#include "commands/line_advance.h"
#include "commands/line_encoder.h"
#include "intake/line_intake.h"
#include "context/buffer_blocks.h"
#include "context/output_context.h"
#include "interface/sequence_guard.h"
#include "platform/checks.h"

namespace bandjet {
namespace {

// A line's record must fit its block together with the blank records still owed before it and
// those the band's later lines may need, so a band can always be completed.
bool RecordFits(const OutputContext& context, int plane, const BufferBlock* block, int32_t used,
                int32_t blanksBefore) {
    const LineMark& mark = context.planes[plane].current;
    const int32_t blanksAfter = context.linesPerBand - 1 - mark.lineInBand;
    const int32_t room = block->capacity - used - kBlankRecordSize * (blanksBefore + blanksAfter);
    const uint8_t* data = context.windows[plane].data;
    return RecordSize(mark, data, false) <= room || RecordSize(mark, data, true) <= room;
}

// Checks the whole call before anything is written: every record fits, the chunk list has room,
// and the control blocks it needs are there. OutputOk, OutputBadCall or OutputNoMemory; the chunks
// the call will hand out go to planned.
int16_t PlanProduction(OutputContext& context, int16_t path, int32_t* planned) {
    int32_t chunks = context.startSent != kStartSent ? 1 : 0;
    int32_t controls = chunks;
    for (int p = 0; p < context.planeCount; ++p) {
        const PlaneState& plane = context.planes[p];
        bool fits = true;
        if (path == kProduceSameBand) {
            const BufferBlock* block = BandBlock(context, p, plane.emitted.bandNumber);
            const int32_t before = plane.current.lineInBand - 1 - plane.emitted.lineInBand;
            fits = RecordFits(context, p, block, static_cast<int32_t>(block->cursor - block->start),
                              before > 0 ? before : 0);
        } else if (path == kProduceFirstBand) {
            const BufferBlock* block = BandBlock(context, p, plane.current.bandNumber);
            fits = RecordFits(context, p, block, static_cast<int32_t>(block->cursor - block->start),
                              plane.current.lineInBand);
        } else {
            fits = RecordFits(context, p, &context.stage[p], context.stage[p].fillMark,
                              plane.current.lineInBand);
        }
        if (!fits) return OutputBadCall;
    }
    // The bands without ink still to be announced once the call is done.
    int32_t pending = context.pendingSkip;
    if (path == kProduceFirstBand) pending = context.planes[0].current.bandNumber;
    if (path == kProduceBandChange) {
        // Every plane's band chain is one block, so one band is finished and the bands between it
        // and the new line's band are announced at once.
        const int32_t next = context.planes[0].current.bandNumber;
        const FinishedBandsPlan sent = PlanFinishedBands(context, next);
        chunks += sent.chunks;
        controls += sent.controls;
        pending = sent.planeSet == kPlaneSetNone ? pending + 1 : 0;
        const int32_t between = next - FinishedBandLimit(context, next);
        chunks += SkipCommandCount(between);
        controls += SkipCommandCount(between);
    }
    if (chunks > kMaxChunks) return OutputBadCall;
    // The page must stay possible to end: the flush or form feed sends the start commands, the
    // pending skips, a plane-set command and every plane's band in one list.
    if (2 + SkipCommandCount(pending) + context.planeCount > kMaxChunks) return OutputBadCall;
    *planned = chunks;
    return ReserveControlBlocks(context, controls);
}

bool LineAcceptable(const OutputContext& context, const RasterLine* line) {
    if (line->lineNumber < 0) return false;
    if (context.lastLineNumber >= 0 && line->lineNumber <= context.lastLineNumber) return false;
    for (int i = 0; i < context.sourcePlaneCount; ++i) {
        const RasterPlane& entry = line->planes[i];
        if (entry.data == nullptr) continue;
        if (entry.width < 0 || entry.left < 0 || entry.right < 0 || entry.width > context.lineWidth) return false;
    }
    return true;
}

void ProduceSameBand(OutputContext& context) {
    for (int p = 0; p < context.planeCount; ++p) {
        PlaneState& plane = context.planes[p];
        BufferBlock* block = BandBlock(context, p, plane.emitted.bandNumber);
        for (; plane.emitted.lineInBand < plane.current.lineInBand - 1; ++plane.emitted.lineInBand) {
            AppendBlankRecord(block);
        }
        EncodeLine(plane.current, block, context.windows[p].data);
    }
}

void ProduceFirstBand(OutputContext& context) {
    context.pendingSkip = context.planes[0].current.bandNumber;
    for (int p = 0; p < context.planeCount; ++p) {
        context.planes[p].emitted = context.planes[p].current;
        context.planes[p].emitted.lineInBand = -1;
    }
    ProduceSameBand(context);
}

// The old band's bytes go to the caller now; the new band begins in the staging blocks.
void ProduceBandChange(OutputContext& context) {
    for (int p = 0; p < context.planeCount; ++p) {
        context.stage[p].cursor = context.stage[p].start + context.stage[p].fillMark;
    }
    for (int p = 0; p < context.planeCount; ++p) {
        PlaneState& plane = context.planes[p];
        BufferBlock* old = BandBlock(context, p, plane.emitted.bandNumber);
        for (int32_t line = plane.emitted.lineInBand + 1; line < context.linesPerBand; ++line) AppendBlankRecord(old);
        plane.emitted.lineInBand = static_cast<int16_t>(context.linesPerBand - 1);
        for (int32_t line = 0; line < plane.current.lineInBand; ++line) AppendBlankRecord(&context.stage[p]);
        EncodeLine(plane.current, &context.stage[p], context.windows[p].data);
    }
    for (int p = 0; p < context.planeCount; ++p) {
        context.stage[p].fillMark = static_cast<int32_t>(context.stage[p].cursor - context.stage[p].start);
    }

    const int32_t next = context.planes[0].current.bandNumber;
    const int32_t limit = FinishedBandLimit(context, next);
    SendFinishedBands(context, next, SentBandMarks::kPutBack);
    if (next - limit > 0) WriteSkipCommands(context, next - limit);
}

}  // namespace
}  // namespace bandjet

using namespace bandjet;

extern "C" int16_t OutputProduceThree(OutputHandle* handle, const RasterLine* line,
                                      const OutputChunkList** chunks) {
    OutputContext* context = ContextOf(handle);
    if (context == nullptr) return OutputBadCall;
    int16_t status = SequenceCheck(&context->sequence, kEventProduce);
    if (status < 0) return status;
    if (line == nullptr || chunks == nullptr || !LineAcceptable(*context, line)) return OutputBadCall;

    // The intake fills the current marks and windows; a refused line puts them back.
    LineMark saved[kMaxPlanes];
    LineWindow savedWindows[kMaxPlanes];
    for (int p = 0; p < context->planeCount; ++p) {
        saved[p] = context->planes[p].current;
        savedWindows[p] = context->windows[p];
        context->windows[p].data = context->scratch[p];
    }
    if (context->colorMode == 5) {
        SplitLevelPlanes(*context, line);
    } else {
        TakeLineDirect(*context, line);
    }

    const PlaneState& lead = context->planes[0];
    const int16_t path = lead.current.bandNumber == lead.emitted.bandNumber ? kProduceSameBand
                         : lead.emitted.lineInBand == -1                      ? kProduceFirstBand
                                                                              : kProduceBandChange;
    int32_t planned = 0;
    status = PlanProduction(*context, path, &planned);
    if (status < 0) {
        for (int p = 0; p < context->planeCount; ++p) {
            context->planes[p].current = saved[p];
            context->windows[p] = savedWindows[p];
        }
        return status;
    }

    BeginChunkList(*context);
    if (context->startSent != kStartSent) {
        WriteStartChunk(*context);
        context->startSent = kStartSent;
    }
    context->lastOperation = path;
    if (path == kProduceSameBand) {
        ProduceSameBand(*context);
    } else if (path == kProduceFirstBand) {
        ProduceFirstBand(*context);
    } else {
        ProduceBandChange(*context);
    }
    context->lastLineNumber = line->lineNumber;
    BANDJET_CHECK(ChunkCount(*context) == planned);
    HandOutChunkList(*context, chunks);
    status = SequenceCommit(&context->sequence, kEventProduce);
    return status < 0 ? status : int16_t{OutputOk};
}
