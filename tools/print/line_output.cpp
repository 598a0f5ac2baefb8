// The module's side of a line job: every status checked, the chunks of a producing call written
// (or kept for the page's single write) before the call is acknowledged.
#include "print/line_output.h"

#include <cerrno>
#include <cstring>

#include "print/first_failure.h"

namespace bandjet::print {
namespace {

const char* StatusName(int16_t status) {
    switch (status) {
        case OutputOk: return "ok";
        case OutputOpened: return "opened";
        case OutputOpenFailed: return "open failed";
        case OutputBadCall: return "bad call";
        case OutputNoMemory: return "no memory";
        case OutputOutOfSequence: return "out of sequence";
        case OutputFailed: return "failed";
        default: return "unknown status";
    }
}

void Fail(OutputSide side, std::string error) { KeepFirstFailure(side.error, std::move(error)); }

std::string PlaceText(const LineJob& job, Place place, int32_t line) {
    switch (place) {
        case Place::kJob: return {};
        case Place::kPage: return PageText(job) + ": ";
        case Place::kLine: return PageText(job) + ", line " + std::to_string(line) + ": ";
        case Place::kJobEnd: return "end of job: ";
    }
    return {};
}

// The flag must be settled before Fail fills the error: it turns true only while the error is
// still empty, so a refused write that follows an earlier failure leaves it as it was.
bool WriteFailed(OutputSide side) {
    side.writeFailed = side.writeFailed || side.error.empty();
    Fail(side, "cannot write to " + side.job.options.outputName + ": " + std::strerror(errno));
    return false;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hands each chunk to the optional copies and the watcher before the output, so after a failed
// write they may already hold bytes the output did not take. A null list counts as no chunks and
// succeeds.
bool Send(OutputSide side, const OutputChunkList* list) {
    LineJob& job = side.job;
    const auto start = Clock::now();
    for (int16_t i = 0; list != nullptr && i < list->count; ++i) {
        const OutputChunk& chunk = list->entries[i];
        if (job.options.streamCopy != nullptr) {
            job.options.streamCopy->insert(job.options.streamCopy->end(), chunk.data, chunk.data + chunk.length);
        }
        if (job.options.streamCopyFile != nullptr &&
            std::fwrite(chunk.data, 1, chunk.length, job.options.streamCopyFile) != chunk.length) {
            // A failing copy ends the send through Fail alone, so writeFailed is not set: it
            // speaks only for the job's own output.
            Fail(side, std::string("cannot keep a copy of the stream: ") + std::strerror(errno));
            return false;
        }
        if (job.options.watch != nullptr) job.options.watch->bytes(job.options.watch->context, chunk.data, chunk.length);
        if (job.options.wholePages) {
            // Bytes kept here reach the output in SendPage, yet the tally below counts them now.
            job.pending.insert(job.pending.end(), chunk.data, chunk.data + chunk.length);
        } else if (std::fwrite(chunk.data, 1, chunk.length, job.out) != chunk.length) {
            return WriteFailed(side);
        }
        side.tally.bytes += chunk.length;
    }
    side.tally.writeSeconds += SecondsSince(start);
    return true;
}

}  // namespace

OutputSide CallerSide(LineJob& job) { return {job, job.result.error, job.writeFailed, job.result}; }

std::string PageText(const LineJob& job) { return "page " + std::to_string(job.result.pages + 1); }

bool CheckStatus(OutputSide side, Place place, int32_t line, const char* call, int16_t status, int16_t expected) {
    // The call is recorded before the comparison, so the record also shows refused calls with
    // their status.
    if (side.job.record != nullptr) side.job.record->calls.push_back({call, status});
    if (status == expected) return true;
    Fail(side, PlaceText(side.job, place, line) + "the module refused " + call + " with status " +
                   std::to_string(status) + " (" + StatusName(status) + ")");
    return false;
}

bool SendPage(OutputSide side) {
    LineJob& job = side.job;
    if (!job.options.wholePages) return true;
    const auto start = Clock::now();
    const size_t size = job.pending.size();
    // An empty page passes, since writing zero bytes returns 0, which equals size, and the flush
    // still runs. A short write skips the flush.
    const bool written = std::fwrite(job.pending.data(), 1, size, job.out) == size && std::fflush(job.out) == 0;
    // The bytes are dropped whether or not the write succeeded, so a failed page is not sent again
    // with the next one.
    job.pending.clear();
    side.tally.writeSeconds += SecondsSince(start);
    return written || WriteFailed(side);
}

bool FlushOutput(OutputSide side) { return std::fflush(side.job.out) == 0 || WriteFailed(side); }

bool SendAndAcknowledge(OutputSide side, Place place, int32_t line, const char* call, int16_t status,
                        const OutputChunkList* list) {
    // The order of this chain is the rule: a refused call sends no chunks, and chunks that could
    // not be written or kept are not acknowledged. The acknowledgement is a module call too, so
    // its own status is checked and its time counted.
    return CheckStatus(side, place, line, call, status) && Send(side, list) &&
           CheckStatus(side, place, line, "OutputCompleteThree",
                       TimedCall(side, [&] { return OutputCompleteThree(&side.job.handle); }));
}

// Keeps the line's packed planes in the record, as they are handed over.
void RecordLine(LineJob& job, const RasterLine& line) {
    if (job.record == nullptr || job.record->pages.empty()) return;
    HandedPage& handed = job.record->pages.back();
    for (int p = 0; p < job.options.mode.sourcePlanes; ++p) {
        if (line.planes[p].data == nullptr) continue;
        const auto bytes = static_cast<size_t>(handed.bytesPerLine[p]);
        std::memcpy(handed.planes[p].data() + bytes * static_cast<size_t>(line.lineNumber), line.planes[p].data, bytes);
    }
}

// A line without ink succeeds with no call, record entry or count. An inked one is recorded before
// the call, so a refused line is in the record too, while linesProduced grows only after the
// acknowledgement.
bool ProduceLine(OutputSide side, const RasterLine& line, bool inked) {
    if (!inked) return true;
    RecordLine(side.job, line);
    const OutputChunkList* list = nullptr;
    const int16_t status = TimedCall(side, [&] { return OutputProduceThree(&side.job.handle, &line, &list); });
    if (!SendAndAcknowledge(side, Place::kLine, line.lineNumber, "OutputProduceThree", status, list)) return false;
    ++side.tally.linesProduced;
    return true;
}

}  // namespace bandjet::print
