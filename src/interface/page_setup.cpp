// Job setup and page setup: the mode entry shapes every plane's buffers and marks.
#include "bandjet/output.h"
#include "commands/command_writers.h"
#include "context/buffer_blocks.h"
#include "context/output_context.h"
#include "interface/sequence_guard.h"
#include "modes/mode_key.h"
#include "modes/mode_table.h"
#include "platform/checks.h"
#include "platform/memory.h"

namespace bandjet {
namespace {

void ResetLineMarks(OutputContext& context) {
    for (int p = 0; p < context.planeCount; ++p) {
        context.planes[p].emitted = kInitialLineMark;
        context.planes[p].current = context.planes[p].emitted;
    }
    context.pendingSkip = 0;
    context.lastLineNumber = -1;
}

// A later page of a page-mode job reuses the first page's blocks and formats.
void PageReinit(OutputContext& context) { ResetLineMarks(context); }

// Sets up a block of band capacity holding the empty band command header.
int16_t SetUpBandBlock(BufferBlock* block) {
    block->capacity = kBandBlockCapacity;
    block->start = static_cast<uint8_t*>(AllocZeroed(kBandBlockCapacity));
    block->next = nullptr;
    block->fillMark = 0;
    if (block->start == nullptr) {
        block->cursor = nullptr;
        return OutputNoMemory;
    }
    block->cursor = block->start;
    WriteBandHeader(block);
    return OutputOk;
}

int16_t FullPageSetup(OutputContext& context, const ModeEntry& entry, int32_t lineWidth) {
    // A setup that failed half-way left its blocks with the context; start from nothing.
    ReleasePageBuffers(context);

    // OutputInitPart refused a mode with a code the table does not know before anything changed.
    for (int p = 0; p < context.sourcePlaneCount; ++p) {
        [[maybe_unused]] const int16_t known = PixelShiftFromCode(entry.pixelCode(p), &context.planes[p].pixelShift);
        BANDJET_CHECK(known == OutputOk);
    }
    for (int p = 0; p < context.planeCount; ++p) {
        int16_t shift = context.planes[p].pixelShift;
        if (context.colorMode == 5) {
            context.planes[p].splitShift = SplitShiftTable[p];
            shift = context.planes[p].splitShift;
        }
        const int32_t bitsPerPixel = 8 >> shift;
        const int32_t bytes = (lineWidth * bitsPerPixel + 7) / 8;
        context.scratch[p] = static_cast<uint8_t*>(AllocZeroed(bytes + 1));
        if (context.scratch[p] == nullptr) return OutputNoMemory;
    }

    context.bandRingSize = 1;
    for (int p = 0; p < context.planeCount; ++p) {
        PlaneState& plane = context.planes[p];
        if (SetUpBandBlock(&plane.band) != OutputOk) return OutputNoMemory;
        BufferBlock* last = &plane.band;
        for (int32_t blocks = 1; blocks < context.bandRingSize; ++blocks) {
            last = AppendBlock(last, plane.band.capacity);
            if (last == nullptr) return OutputNoMemory;
            WriteBandHeader(last);
        }
        plane.emitted = kInitialLineMark;
        plane.current = plane.emitted;
        if (SetUpBandBlock(&context.stage[p]) != OutputOk) return OutputNoMemory;
    }
    for (int p = 0; p < context.planeCount; ++p) {
        context.stage[p].fillMark = static_cast<int32_t>(context.stage[p].cursor - context.stage[p].start);
    }

    context.linesPerBand = entry.linesPerBand();
    context.lastOperation = kOperationNone;
    context.startSent = kStartNotSent;
    context.planeSetState = kPlaneSetNone;
    context.pendingSkip = 0;
    context.lineWidth = lineWidth;
    context.lastLineNumber = -1;
    context.pageReady = 1;
    return OutputOk;
}

}  // namespace
}  // namespace bandjet

using namespace bandjet;

extern "C" {

int16_t OutputInitTwo(OutputHandle* handle, const PrintSettings* settings, int16_t interfaceVersion) {
    OutputContext* context = ContextOf(handle);
    if (context == nullptr || settings == nullptr) return OutputBadCall;
    // Job setup is allowed once, from the opened state. Settings that select no print mode are
    // refused before the guard switches tables, so corrected settings can still set up the job.
    if (!SequenceJobSetupOpen(&context->sequence)) return OutputFailed;
    int32_t index = 0;
    const ModeEntry* entry = FindModeEntry(settings, &index);
    if (entry == nullptr || !ModeSupported(*entry)) return OutputBadCall;

    int16_t status = SequenceEnterPageMode(&context->sequence, settings);
    if (status < 0) return status;
    status = SequenceCheck(&context->sequence, kEventJobSetup);
    if (status < 0) return status;
    if (interfaceVersion != OutputInterfaceVersion) return OutputBadCall;
    context->pageMode = PageModeRequested(settings) ? 1 : 0;

    status = SequenceCommit(&context->sequence, kEventJobSetup);
    return status < 0 ? status : int16_t{OutputOk};
}

int16_t OutputInitPart(OutputHandle* handle, const PrintSettings* settings) {
    OutputContext* context = ContextOf(handle);
    if (context == nullptr) return OutputBadCall;
    int16_t status = SequenceCheck(&context->sequence, kEventPageSetup);
    if (status < 0) return status;

    // Every refusal comes before anything of the context changes.
    if (settings == nullptr) return OutputBadCall;
    int32_t index = 0;
    const ModeEntry* entry = FindModeEntry(settings, &index);
    if (entry == nullptr || !ModeSupported(*entry)) return OutputBadCall;
    const int32_t lineWidth = ReadSettingsField(settings, kLineWidthOffset);
    if (lineWidth < 0) return OutputBadCall;
    const int16_t pageMode = PageModeRequested(settings) ? 1 : 0;
    if (pageMode != context->pageMode) return OutputBadCall;
    const bool reuse = pageMode == 1 && context->pageReady == 1;
    if (reuse && index != context->modeIndex) return OutputBadCall;
    const ColourModeInfo& planes = ColourModeTable[entry->colorMode()];
    for (int p = 0; p < planes.sourcePlaneCount; ++p) {
        int16_t shift = 0;
        if (PixelShiftFromCode(entry->pixelCode(p), &shift) < 0) return OutputBadCall;
    }

    context->colorMode = entry->colorMode();
    context->planeCount = planes.planeCount;
    context->sourcePlaneCount = planes.sourcePlaneCount;
    context->modeIndex = index;
    if (reuse) {
        PageReinit(*context);
    } else {
        status = FullPageSetup(*context, *entry, lineWidth);
        context->pageMode = pageMode;
        if (status < 0) return status;
    }

    status = SequenceCommit(&context->sequence, kEventPageSetup);
    return status < 0 ? status : int16_t{OutputOk};
}

}  // extern "C"
