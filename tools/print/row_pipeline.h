// The row pipeline of a line job run on more than one thread. The caller's thread keeps reading
// its input and queues each row; worker threads separate the rows (a part of their width each),
// halftone and pack each set of planes (line_job.h's PlaneSet: all sets at once, each set's rows
// in order by one thread at a time) and hand the lines to the module in row order, its calls and
// the output's writes all on one worker. At most kPipelineRows rows are in flight. The output
// stage keeps its first failure and its counters to itself; SettleRowPipeline waits for the rows
// in flight and then hands them to the job.
#pragma once

#include <cstdint>
#include <vector>

#include "bandjet/output.h"
#include "print/image.h"
#include "print/line_job.h"
#include "print/separation.h"

namespace bandjet::print {

inline constexpr int kPipelineRows = 48;

// The buffers one row passes through, reused by the row kPipelineRows later.
struct RowSlot {
    int32_t row = 0;           // its line number on the page
    // What the row came as: samples to separate and halftone, or levels (waiting in levels),
    // which are not halftoned.
    enum class Given { Samples, Levels };
    Given given = Given::Samples;
    PixelKind kind = PixelKind::Rgb;
    std::vector<uint16_t> samples;
    InkRow ink;
    std::vector<uint8_t> levels[kMaxSourcePlanes];
    std::vector<uint8_t> packed[kMaxSourcePlanes];
    bool inked[kMaxSourcePlanes] = {};
    RasterLine line;  // its planes' entries, filled by the plane steps
};

// Starts the job's worker threads (options.threads less the caller's, no more than its stages
// can use), with every signal blocked so that signals still reach the caller. False when no
// thread could be started: the job then runs on the caller's thread alone.
bool StartRowPipeline(LineJob& job);

// Sizes the slots for the page the job has just set up; the pipeline is idle.
void StartPipelinePage(LineJob& job);

// The slot for the next row, once one is free (the caller's thread helps the stages while it
// waits); null when the output stage has failed or the job's stop is raised.
RowSlot* NextRowSlot(RowPipeline& pipeline);

// Hands the slot NextRowSlot gave, now filled, to the stages.
void QueueRow(RowPipeline& pipeline);

// Whether the output stage has failed (the caller settles to learn why).
bool RowPipelineFailed(const RowPipeline& pipeline);

// Waits until every row queued has reached the module (or the output stage failed and stopped),
// then adds the stages' counters to job.result and takes their failure: it concerns a row sent
// before any failure the caller has met since, so it becomes the job's error.
void SettleRowPipeline(LineJob& job);

}  // namespace bandjet::print
