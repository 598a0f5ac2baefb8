// --preview drawn while the job prints: a thread follows the stream as the line job writes it
// (through the job's StreamWatch), decodes each band as soon as its bytes are there and draws
// the sheets into the PNG, so the picture is done soon after the stream is. It holds what the
// preview made after the job holds: the bytes of the page under way and a band.
//
// The picture's height, and whether a later page makes it wider, are known only at the end, so
// the PNG's header is written again then and the follower works only into a file that can be
// written at an earlier place. Whatever it cannot draw as WritePreview would (a later page
// wider than the picture it began, a page past the memory budget, a stream that does not
// decode, a write that fails), it gives up on, and the caller writes the preview after the job
// as before, with that path's messages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bandjet/input_job.h"
#include "bandjet/preview.h"
#include "print/line_job.h"

namespace bandjet::print {

// A page's start or end, at the stream offset it came at.
struct StreamMark {
    bool start = false;
    uint64_t offset = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t jobWidth = 0;
};

struct PreviewFollow {
    PreviewRequest request;  // its pages are the ones the follower has seen start
    int32_t widthHint = 0;   // the widest page the job is known to have before it starts
    std::FILE* png = nullptr;
    StreamWatch watch;       // for JobOptions::watch

    // Under the lock: what the job wrote and the follower has not taken yet (from offset taken
    // on), the marks in stream order, and how far each side is.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> incoming;
    std::deque<StreamMark> marks;
    uint64_t taken = 0;
    uint64_t received = 0;
    int pagesStarted = 0;
    int drawing = 0;         // the page the follower draws or waits for
    bool ended = false;      // the job is over
    bool abandoned = false;  // the job failed or stopped: nothing more will be drawn
    bool gaveUp = false;     // the follower stopped drawing; the job's bytes are let go

    std::thread thread;
    // Read after the join: whether the follower wrote the whole picture, how wide it is, and
    // the width a strip's lines were drawn at.
    bool finished = false;
    int32_t pictureWidth = 0;
    int32_t renderWidth = 0;

    PreviewFollow() = default;
    PreviewFollow(const PreviewFollow&) = delete;
    PreviewFollow& operator=(const PreviewFollow&) = delete;
    ~PreviewFollow();  // abandons and joins a follower not ended
};

// Starts the follower for a job of request's mode, paper and budget (its pages ignored),
// drawing into png from its current place; widthHint is the widest page known before the job.
// Then set JobOptions::watch to &follow.watch. False when no thread could be started: the
// preview is then drawn after the job.
bool StartPreviewFollow(PreviewFollow& follow, const PreviewRequest& request, int32_t widthHint, std::FILE* png);

// Tells the follower the job is over (whole: it printed every page) and joins it. True when the
// PNG it wrote is the one WritePreview would write for these pages; false leaves the file to be
// emptied and written after the job.
bool EndPreviewFollow(PreviewFollow& follow, bool whole, const std::vector<PrintedPage>& pages);

}  // namespace bandjet::print
