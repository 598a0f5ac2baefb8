// The row pipeline: one lock over a ring of row slots and a counter per stage. A stage is a
// sequence of rows that runs in order on one thread at a time: each part of the separation, each
// set of planes, the output. Whoever is free takes the next batch a stage has ready; batches of a few rows keep the
// lock and the wake-ups rare. The output stage runs on the first worker only, so the module's
// calls and the output's writes all come from one thread, in row order.
#include "print/row_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#ifndef _WIN32
#include <pthread.h>
#include <csignal>
#endif

#include "print/colour_profiles.h"
#include "print/first_failure.h"
#include "print/line_output.h"
#include "print/line_steps.h"
#include "print/raster_packing.h"

namespace bandjet::print {
namespace {

// A stage waits for this many rows before it runs, unless the caller waits for it, and takes at
// most kMaxBatch at once.
constexpr int64_t kBatch = 8;
constexpr int64_t kMaxBatch = 16;
static_assert(kPipelineRows >= 3 * kBatch, "a full ring always gives some stage a batch");

// A signal handler raises the job's stop without waking anyone: a caller waiting for a free slot
// looks at it this often.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// The stages: the separation's parts (line_steps.h), then the plane sets (line_job.h's
// PlaneSet), then the output.
constexpr int kFirstSeparateStage = 0;
constexpr int kFirstSetStage = kFirstSeparateStage + kSeparationParts;
constexpr int kOutputStage = kFirstSetStage + kMaxSourcePlanes;
constexpr int kStages = kOutputStage + 1;

struct Batch {
    int stage = -1;
    int64_t from = 0;
    int64_t to = 0;
};

}  // namespace

struct RowPipeline {
    explicit RowPipeline(LineJob& owner) : job(owner) {}

    LineJob& job;
    int planes = 0;
    int sets = 0;
    std::vector<RowSlot> slots = std::vector<RowSlot>(kPipelineRows);

    std::mutex mutex;
    std::condition_variable work;        // workers wait for a batch here
    std::condition_variable outputWork;  // the first worker, which runs the output, here
    std::condition_variable settled;  // the caller waits for a free slot or an idle pipeline here
    // Guarded by mutex: rows queued, rows each stage has done, the stages running, the threads
    // waiting for work, whether the caller waits, whether the workers are to end.
    int64_t queued = 0;
    int64_t done[kStages] = {};
    bool running[kStages] = {};
    int busy = 0;
    int idle = 0;             // workers waiting on work
    bool outputIdle = false;  // the first worker waits on outputWork
    bool callerWaits = false;
    bool quit = false;
    std::atomic<bool> failed{false};  // set once under mutex; read without it by RowPipelineFailed

    // The output stage's own failure and counters (line_output.h's OutputSide), and the seconds each
    // stage spent, each written only by the thread running that stage; the caller takes them
    // when it settles.
    std::string error;
    bool writeFailed = false;
    JobResult tally;
    double stageSeconds[kStages] = {};
    // Each separation part's converted pixels and the seconds it spent converting them.
    std::vector<uint16_t> converted[kSeparationParts];
    double convertSeconds[kSeparationParts] = {};

    std::vector<std::thread> workers;
};

namespace {

// The rows stage s may take: those the stages before it have done.
int64_t ReadyFor(const RowPipeline& pipe, int stage) {
    if (stage < kFirstSetStage) return pipe.queued;
    int64_t ready = pipe.queued;
    for (int k = 0; k < kSeparationParts; ++k) ready = std::min(ready, pipe.done[kFirstSeparateStage + k]);
    if (stage < kOutputStage) return ready;
    for (int s = 0; s < pipe.sets; ++s) ready = std::min(ready, pipe.done[kFirstSetStage + s]);
    return ready;
}

bool StageUsed(const RowPipeline& pipe, int stage) {
    return stage < kFirstSetStage || stage == kOutputStage || stage - kFirstSetStage < pipe.sets;
}

// Whether stage s has a batch ready for a worker: a whole batch, or any row while the caller waits.
bool BatchReady(const RowPipeline& pipe, int stage) {
    const int64_t least = pipe.callerWaits ? 1 : kBatch;
    return StageUsed(pipe, stage) && !pipe.running[stage] && ReadyFor(pipe, stage) - pipe.done[stage] >= least;
}

// The next batch for a thread; the first worker looks at the output first, the caller never.
bool PickBatch(const RowPipeline& pipe, bool output, Batch* batch) {
    if (pipe.failed.load(std::memory_order_relaxed) || pipe.quit) return false;
    auto take = [&](int stage) {
        if (!BatchReady(pipe, stage)) return false;
        const int64_t from = pipe.done[stage];
        *batch = {stage, from, std::min(ReadyFor(pipe, stage), from + kMaxBatch)};
        return true;
    };
    if (output && take(kOutputStage)) return true;
    // The set furthest behind first, then the others, then the separation that feeds them.
    int behind = -1;
    for (int s = 0; s < pipe.sets; ++s) {
        const int stage = kFirstSetStage + s;
        if (!pipe.running[stage] && (behind < 0 || pipe.done[stage] < pipe.done[behind])) behind = stage;
    }
    if (behind >= 0 && take(behind)) return true;
    for (int s = 0; s < pipe.sets; ++s) {
        if (take(kFirstSetStage + s)) return true;
    }
    for (int k = 0; k < kSeparationParts; ++k) {
        if (take(kFirstSeparateStage + k)) return true;
    }
    return false;
}

// Wakes the waiting workers the ready batches need: the first worker, which alone runs the
// output, whenever anything is ready; one other for each other stage ready.
void WakeWorkers(RowPipeline& pipe) {
    if (pipe.failed.load(std::memory_order_relaxed) || pipe.quit) return;
    int ready = 0;
    for (int stage = 0; stage < kOutputStage; ++stage) ready += BatchReady(pipe, stage) ? 1 : 0;
    if (pipe.outputIdle && (ready > 0 || BatchReady(pipe, kOutputStage))) pipe.outputWork.notify_one();
    for (int i = std::min(pipe.idle, ready); i > 0; --i) pipe.work.notify_one();
}

// Runs a batch outside the lock; false when the output failed.
bool RunBatch(RowPipeline& pipe, const Batch& batch) {
    LineJob& job = pipe.job;
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    try {
        for (int64_t r = batch.from; r < batch.to && ok; ++r) {
            RowSlot& slot = pipe.slots[static_cast<size_t>(r % kPipelineRows)];
            if (batch.stage < kFirstSetStage) {
                const int part = batch.stage - kFirstSeparateStage;
                if (slot.given == RowSlot::Given::Samples) {
                    SeparateSamplesPart(job, slot.kind, slot.samples.data(), part, pipe.converted[part],
                                        &pipe.convertSeconds[part], slot.ink);
                }
            } else if (batch.stage < kOutputStage) {
                const PlaneSet& set = job.planeSets[batch.stage - kFirstSetStage];
                if (slot.given == RowSlot::Given::Samples) {
                    PrepareInkSet(job, set, slot.row, slot.ink, slot.packed, slot.line, slot.inked);
                    continue;
                }
                for (int p = set.first; p < set.first + set.count; ++p) {
                    PlaneRow row;
                    row.given = slot.levels[p].data();
                    row.packed = slot.packed[p].data();
                    slot.inked[p] = PreparePlane(job, p, row, slot.line.planes[p]);
                }
            } else {
                bool inked = false;
                for (int p = 0; p < pipe.planes; ++p) inked = inked || slot.inked[p];
                ok = ProduceLine({job, pipe.error, pipe.writeFailed, pipe.tally}, slot.line, inked);
            }
        }
    } catch (const std::bad_alloc&) {
        // The caller's thread would have seen it thrown; here it fails the job instead.
        KeepFirstFailure(pipe.error, "out of memory while printing");
        ok = false;
    }
    pipe.stageSeconds[batch.stage] +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

// Runs one batch taken under the lock, and publishes it; the lock is held again on return.
void RunAndPublish(RowPipeline& pipe, std::unique_lock<std::mutex>& lock, const Batch& batch) {
    pipe.running[batch.stage] = true;
    ++pipe.busy;
    lock.unlock();
    const bool ok = RunBatch(pipe, batch);
    lock.lock();
    pipe.running[batch.stage] = false;
    --pipe.busy;
    pipe.done[batch.stage] = batch.to;
    if (!ok) pipe.failed.store(true, std::memory_order_relaxed);
    WakeWorkers(pipe);
    if (pipe.callerWaits) pipe.settled.notify_one();
}

void Work(RowPipeline& pipe, bool output) {
    std::unique_lock<std::mutex> lock(pipe.mutex);
    while (!pipe.quit) {
        Batch batch;
        if (PickBatch(pipe, output, &batch)) {
            RunAndPublish(pipe, lock, batch);
        } else if (output) {
            pipe.outputIdle = true;
            pipe.outputWork.wait(lock);
            pipe.outputIdle = false;
        } else {
            ++pipe.idle;
            pipe.work.wait(lock);
            --pipe.idle;
        }
    }
}

bool Idle(const RowPipeline& pipe) {
    return pipe.busy == 0 && (pipe.failed.load(std::memory_order_relaxed) || pipe.done[kOutputStage] == pipe.queued);
}

// Waits, helping the stages other than the output, until done holds; with pollStop, done is
// asked again every kStopPoll, as the stop it reads wakes nobody.
template <typename Done>
void WaitUntil(RowPipeline& pipe, std::unique_lock<std::mutex>& lock, Done done, bool pollStop = false) {
    pipe.callerWaits = true;
    WakeWorkers(pipe);  // what waited for a whole batch may go now
    while (!done()) {
        Batch batch;
        if (PickBatch(pipe, false, &batch)) {
            RunAndPublish(pipe, lock, batch);
        } else if (pollStop) {
            pipe.settled.wait_for(lock, kStopPoll);
        } else {
            pipe.settled.wait(lock);
        }
    }
    pipe.callerWaits = false;
}

void StopWorkers(RowPipeline& pipe) {
    {
        std::lock_guard<std::mutex> lock(pipe.mutex);
        pipe.quit = true;
    }
    pipe.work.notify_all();
    pipe.outputWork.notify_all();
    for (std::thread& worker : pipe.workers) worker.join();
    pipe.workers.clear();
}

}  // namespace

void RowPipelineEnd::operator()(RowPipeline* pipeline) const {
    StopWorkers(*pipeline);
    delete pipeline;
}

bool StartRowPipeline(LineJob& job) {
    // The caller's thread reads; the separation's parts, the plane sets and the output can keep
    // one worker each.
    const int wanted = std::min(job.options.threads - 1, kSeparationParts + job.planeSetCount + 1);
    if (wanted < 1) return false;
    std::unique_ptr<RowPipeline, RowPipelineEnd> pipe(new RowPipeline(job));
    pipe->planes = job.options.mode.sourcePlanes;
    pipe->sets = job.planeSetCount;
    pipe->workers.reserve(static_cast<size_t>(wanted));
#ifndef _WIN32
    // Signals are the caller's to catch: its reads wait in polls they interrupt, and its handlers
    // expect to run there. The workers inherit a mask that blocks them all.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
#endif
    for (int i = 0; i < wanted; ++i) {
        try {
            RowPipeline* shared = pipe.get();
            pipe->workers.emplace_back([shared, i] { Work(*shared, i == 0); });
#ifdef __linux__
            pthread_setname_np(pipe->workers.back().native_handle(), "bandjet rows");  // as ps and top show it
#endif
        } catch (const std::system_error&) {
            break;  // the job runs with the threads it has
        }
    }
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    if (pipe->workers.empty()) return false;
    job.pipeline = std::move(pipe);
    return true;
}

void StartPipelinePage(LineJob& job) {
    RowPipeline& pipe = *job.pipeline;
    const PrintMode& mode = job.options.mode;
    const auto width = static_cast<size_t>(job.width);
    for (RowSlot& slot : pipe.slots) {
        slot.samples.resize(width * 4);
        slot.ink = MakeInkRow(mode.colorMode, job.width);
        for (int p = 0; p < mode.sourcePlanes; ++p) {
            slot.levels[p].assign(width, 0);
            slot.packed[p].assign(static_cast<size_t>(PackedBytes(job.width, mode.planes[p].bitsPerPixel)) + 1, 0);
        }
    }
    std::lock_guard<std::mutex> lock(pipe.mutex);
    pipe.queued = 0;
    std::fill(std::begin(pipe.done), std::end(pipe.done), 0);
}

RowSlot* NextRowSlot(RowPipeline& pipe) {
    std::unique_lock<std::mutex> lock(pipe.mutex);
    // The caller's thread alone runs this, so it alone reads the stop a handler of its own sets.
    const volatile std::sig_atomic_t* stop = pipe.job.options.stop;
    auto stopped = [stop] { return stop != nullptr && *stop != 0; };
    auto free = [&] {
        return pipe.failed.load(std::memory_order_relaxed) || stopped() ||
               pipe.queued - pipe.done[kOutputStage] < kPipelineRows;
    };
    if (!free()) WaitUntil(pipe, lock, free, stop != nullptr);
    if (pipe.failed.load(std::memory_order_relaxed) || stopped()) return nullptr;
    RowSlot& slot = pipe.slots[static_cast<size_t>(pipe.queued % kPipelineRows)];
    std::memset(&slot.line, 0, sizeof slot.line);
    return &slot;
}

void QueueRow(RowPipeline& pipe) {
    std::lock_guard<std::mutex> lock(pipe.mutex);
    ++pipe.queued;
    if (pipe.queued - pipe.done[kFirstSeparateStage] == kBatch) WakeWorkers(pipe);
}

bool RowPipelineFailed(const RowPipeline& pipe) { return pipe.failed.load(std::memory_order_relaxed); }

void SettleRowPipeline(LineJob& job) {
    if (job.pipeline == nullptr) return;
    RowPipeline& pipe = *job.pipeline;
    std::unique_lock<std::mutex> lock(pipe.mutex);
    WaitUntil(pipe, lock, [&] { return Idle(pipe); });
    JobResult& result = job.result;
    result.linesProduced += pipe.tally.linesProduced;
    result.bytes += pipe.tally.bytes;
    result.moduleSeconds += pipe.tally.moduleSeconds;
    result.writeSeconds += pipe.tally.writeSeconds;
    pipe.tally = JobResult();
    for (int stage = kFirstSeparateStage; stage < kOutputStage; ++stage) result.separateSeconds += pipe.stageSeconds[stage];
    std::fill(std::begin(pipe.stageSeconds), std::end(pipe.stageSeconds), 0.0);
    for (double& seconds : pipe.convertSeconds) {
        if (job.options.colour != nullptr) job.options.colour->convertSeconds += seconds;
        seconds = 0;
    }
    if (!pipe.error.empty()) {
        result.error = std::move(pipe.error);
        job.writeFailed = pipe.writeFailed;
        pipe.error.clear();
    }
}

}  // namespace bandjet::print
