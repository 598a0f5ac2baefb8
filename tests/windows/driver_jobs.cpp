// The job list and the driver's side of the call order: open, set up the job, per page set up
// the page, hand over every line and acknowledge each producing call, end the page with a flush
// (normal job) or a form feed (page-mode job), end a page-mode job with a flush, close.
#include "driver_jobs.h"

#include <cstring>

#include "raster_source.h"

// Key parts A..F select the mode; the comment names its colour mode and plane layout.
const DriverJob kDriverJobs[] = {
    {"cm1-1bit-normal", {0, 0, 0, 1, 0, 15}, false, 1203, 1, 4, 2, 150, 0},   // cm 1, 4 x 1 bit
    {"cm1-2bit-page", {0, 0, 0, 1, 0, 10}, true, 960, 2, 4, 3, 120, 128},     // cm 1, 4 x 2 bits
    {"cm1-4bit-normal", {28, 0, 0, 1, 0, 10}, false, 777, 4, 4, 1, 200, 0},   // cm 1, 4 x 4 bits
    {"cm2-1bit-normal", {0, 0, 0, 2, 2, 15}, false, 2400, 1, 1, 2, 180, 0},   // cm 2, K 1 bit
    {"cm2-4bit-page", {0, 0, 0, 2, 2, 5}, true, 1001, 4, 1, 3, 100, 64},      // cm 2, K 4 bits
    {"cm3-1bit-normal", {0, 0, 0, 4, 0, 15}, false, 1500, 1, 4, 2, 130, 0},   // cm 3, 4 x 1 bit
    {"cm3-2bit-page", {0, 0, 0, 4, 0, 10}, true, 640, 2, 4, 2, 96, 200},      // cm 3, 4 x 2 bits
    {"cm4-2bit-normal", {7, 0, 0, 4, 0, 10}, false, 1111, 2, 5, 2, 140, 0},   // cm 4, 5 x 2 bits
    {"cm4-4bit-page", {0, 1, 0, 4, 0, 5}, true, 850, 4, 5, 3, 110, 112},      // cm 4, 5 x 4 bits
    {"cm5-4bit-normal", {51, 0, 0, 1, 0, 0}, false, 1299, 4, 4, 2, 160, 0},   // cm 5, 4 -> 8 planes
    {"cm5-4bit-page", {51, 0, 1, 4, 1, 0}, true, 700, 4, 4, 3, 90, 48},       // cm 5, 4 -> 8 planes
};
const int kDriverJobCount = sizeof kDriverJobs / sizeof kDriverJobs[0];

namespace {

const uint8_t kStartCommands[12] = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01,
                                    0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10};

struct JobRun {
    const OutputCalls& calls;
    const DriverJob& job;
    OutputHandle handle;
    std::vector<uint8_t>* stream;
    std::string error;
};

bool Fail(JobRun* run, const std::string& where, const std::string& what) {
    if (run->error.empty()) run->error = std::string(run->job.name) + ", " + where + ": " + what;
    return false;
}

bool Expect(JobRun* run, const std::string& where, const char* call, int16_t status, int16_t wanted) {
    if (status == wanted) return true;
    return Fail(run, where, std::string(call) + " returned " + std::to_string(status) + " instead of " +
                                std::to_string(wanted));
}

// Copies the chunks the call returned into the stream, checking the list as a driver relies on it.
bool TakeChunks(JobRun* run, const std::string& where, const OutputChunkList* list) {
    if (list == nullptr) return Fail(run, where, "no chunk list");
    if (list->count < 0 || list->count > OutputMaxChunks)
        return Fail(run, where, "chunk count " + std::to_string(list->count));
    if (list->reserved[0] != 0 || list->reserved[1] != 0 || list->reserved[2] != 0)
        return Fail(run, where, "reserved list fields set");
    if (list->count > 0 && list->entries == nullptr) return Fail(run, where, "no chunk entries");
    for (int16_t i = 0; i < list->count; ++i) {
        const OutputChunk& chunk = list->entries[i];
        if (chunk.length >= 65536 || chunk.reserved != 0 || (chunk.length > 0 && chunk.data == nullptr))
            return Fail(run, where, "malformed chunk " + std::to_string(i));
        run->stream->insert(run->stream->end(), chunk.data, chunk.data + chunk.length);
    }
    return true;
}

// A producing call's status, its chunks, then the acknowledgement.
bool Deliver(JobRun* run, const std::string& where, const char* call, int16_t status,
             const OutputChunkList* list) {
    return Expect(run, where, call, status, OutputOk) && TakeChunks(run, where, list) &&
           Expect(run, where, "OutputCompleteThree", run->calls.completeThree(&run->handle), OutputOk);
}

uint64_t JobSeed(const DriverJob& job, int page) {
    uint64_t hash = 1469598103934665603ULL;
    for (const char* c = job.name; *c != '\0'; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 1099511628211ULL;
    return hash + static_cast<uint64_t>(page);
}

bool RunPage(JobRun* run, const PrintSettings& settings, int page) {
    const DriverJob& job = run->job;
    const std::string where = "page " + std::to_string(page);
    if (!Expect(run, where, "OutputInitPart", run->calls.initPart(&run->handle, &settings), OutputOk))
        return false;
    RasterSource source = StartRasterSource(JobSeed(job, page), job.lineWidth, job.bitsPerPixel, job.sourcePlanes);
    std::vector<std::vector<uint8_t>> storage;
    for (int32_t n = 0; n < job.linesPerPage; ++n) {
        RasterLine line;
        if (!NextRasterLine(&source, n, &line, &storage)) continue;
        const OutputChunkList* list = nullptr;
        int16_t status = run->calls.produceThree(&run->handle, &line, &list);
        if (!Deliver(run, where + " line " + std::to_string(n), "OutputProduceThree", status, list))
            return false;
    }
    const OutputChunkList* list = nullptr;
    if (job.pageMode) {
        int16_t status = run->calls.formFeedThree(&run->handle, &list, job.feedLines);
        return Deliver(run, where + " end", "OutputFormFeedThree", status, list);
    }
    int16_t status = run->calls.flushThree(&run->handle, &list);
    return Deliver(run, where + " end", "OutputFlushThree", status, list);
}

bool RunJobCalls(JobRun* run) {
    const DriverJob& job = run->job;
    PrintSettings settings{};
    settings.keyPartA = job.keyParts[0];
    settings.keyPartB = job.keyParts[1];
    settings.keyPartC = job.keyParts[2];
    settings.keyPartD = job.keyParts[3];
    settings.keyPartE = job.keyParts[4];
    settings.keyPartF = job.keyParts[5];
    settings.pageModeFlag = job.pageMode ? 1 : 0;
    settings.lineWidth = job.lineWidth;
    if (!Expect(run, "open", "OutputOpen", run->calls.open(&run->handle), OutputOpened)) return false;
    int16_t status = run->calls.initTwo(&run->handle, &settings, OutputInterfaceVersion);
    if (!Expect(run, "job setup", "OutputInitTwo", status, OutputOk)) return false;
    for (int page = 0; page < job.pages; ++page) {
        if (!RunPage(run, settings, page)) return false;
    }
    if (!job.pageMode) return true;
    const OutputChunkList* list = nullptr;
    status = run->calls.flushThree(&run->handle, &list);
    return Deliver(run, "job end", "OutputFlushThree", status, list);
}

}  // namespace

std::string RunDriverJob(const OutputCalls& calls, const DriverJob& job, std::vector<uint8_t>* stream) {
    JobRun run{calls, job, nullptr, stream, {}};
    stream->clear();
    bool ok = RunJobCalls(&run);
    calls.close(&run.handle);  // in every state, as a driver cleans up after a failure too
    if (ok && (stream->size() < sizeof kStartCommands ||
               std::memcmp(stream->data(), kStartCommands, sizeof kStartCommands) != 0))
        Fail(&run, "stream", "does not begin with the start commands");
    return run.error;
}

std::string CheckFixedAnswers(const OutputCalls& calls) {
    for (int i = 0; i < 6; ++i) {
        int16_t status = calls.legacy[i]();
        if (status != OutputBadCall)
            return "legacy entry " + std::to_string(i) + " returned " + std::to_string(status);
    }
    if (calls.open(nullptr) != static_cast<int16_t>(OutputOpenFailed)) return "OutputOpen accepted a null address";
    OutputHandle none = nullptr;
    if (calls.completeThree(&none) != OutputBadCall) return "OutputCompleteThree accepted a null handle";
    calls.close(&none);
    return {};
}
