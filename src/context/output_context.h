// The per-handle record every operation of the module works on, with its embedded records.
#pragma once

#include <cstdint>

#include "bandjet/output.h"

namespace bandjet {

inline constexpr int kMaxPlanes = 8;
inline constexpr int32_t kBandBlockCapacity = 62464;  // 0xF400, header included
inline constexpr int32_t kControlBlockCapacity = 80;
inline constexpr int kBandHeaderSize = 5;
inline constexpr int kMaxChunks = OutputMaxChunks;
inline constexpr int32_t kMaxSkipCount = 32767;

// A byte area with a write cursor; the head of every chain is embedded in the context.
struct BufferBlock {
    uint8_t* start;
    BufferBlock* next;
    uint8_t* cursor;
    int32_t capacity;
    int32_t fillMark;  // staging blocks: fill level after the last production step
};

// Position and inked extent of one raster line of one plane.
struct LineMark {
    int32_t firstByte;
    int32_t lastByte;
    int16_t lineInBand;  // -1: no line of this band written yet
    int32_t lineNumber;
    int32_t bandNumber;
    int16_t blank;  // kLineBlank or kLineInked
};

// Values of LineMark.blank. Every reader compares with kLineBlank alone, so any other value means
// ink; the scans store -2 for it, and it stays -2 so the context's marks read as they always have.
inline constexpr int16_t kLineBlank = 1;
inline constexpr int16_t kLineInked = -2;

inline constexpr LineMark kInitialLineMark{0, 0, -1, 0, 0, kLineBlank};

// One plane's line as the encoder reads it.
struct LineWindow {
    const uint8_t* data;
    int16_t width;
    int16_t left;
    int16_t right;
};

struct PlaneState {
    BufferBlock band;
    LineMark emitted;
    LineMark current;
    int16_t pixelShift;
    int16_t splitShift;
};

struct SequenceState {
    int16_t state;
    int16_t table;
};

struct ChunkListHolder {
    OutputChunkList* list;
    OutputChunk* entries;  // kMaxChunks entries
};

struct OutputContext {
    ChunkListHolder* chunkHolder;
    int16_t bandRingSize;
    PlaneState planes[kMaxPlanes];
    BufferBlock stage[kMaxPlanes];
    BufferBlock control;
    LineWindow windows[kMaxPlanes];
    int16_t linesPerBand;
    int16_t lastOperation;
    int16_t startSent;
    int16_t planeSetState;
    int16_t pageMode;
    int32_t feedLines;
    int32_t pendingSkip;
    int16_t colorMode;
    int16_t planeCount;
    int16_t sourcePlaneCount;
    SequenceState* sequence;
    uint8_t* scratch[kMaxPlanes];

    // Page bookkeeping that guards the caller's protocol.
    int16_t pageReady;        // 1 once a full page setup completed; its blocks may be reused
    int32_t modeIndex;        // mode entry of the page set up last
    int32_t lineWidth;        // pixels the scratch lines were sized for
    int32_t lastLineNumber;   // last line produced on the page, -1 before the first
};

// Values of startSent: the page's start commands are still to be sent, or went out.
inline constexpr int16_t kStartNotSent = 0;
inline constexpr int16_t kStartSent = 2;

// Values of lastOperation: which step the next OutputCompleteThree finishes.
inline constexpr int16_t kOperationNone = 0;
inline constexpr int16_t kProduceSameBand = 1;
inline constexpr int16_t kProduceFirstBand = 2;
inline constexpr int16_t kProduceBandChange = 3;
inline constexpr int16_t kOperationFlush = 4;
inline constexpr int16_t kOperationFormFeed = 5;

// Resolves the caller's handle variable; null for a null address or a variable that holds null.
inline OutputContext* ContextOf(OutputHandle* handle) {
    return handle == nullptr ? nullptr : static_cast<OutputContext*>(*handle);
}

}  // namespace bandjet
