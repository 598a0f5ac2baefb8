// The module's side of a line job: its calls, their statuses, and the writes of the chunks they
// return. One thread at a time runs it: the caller's, or while a page's rows are in flight the
// pipeline's output stage, which keeps its own failure and counters until the caller takes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bandjet/output.h"
#include "print/line_job.h"

namespace bandjet::print {

// Where the output side records what it does: the job's own fields on the caller's thread, the
// pipeline's while rows are in flight.
struct OutputSide {
    LineJob& job;        // its handle, options, output, record and pending page bytes
    std::string& error;  // the first failure
    bool& writeFailed;   // the first failure was the output refusing bytes
    JobResult& tally;    // linesProduced, bytes, moduleSeconds and writeSeconds are counted here
};

OutputSide CallerSide(LineJob& job);

// Where a call was made, named in the message when the module refuses it; the text is made only
// then, so a line's call costs no string.
enum class Place { kJob, kPage, kLine, kJobEnd };

// "page N" of the page being printed.
std::string PageText(const LineJob& job);

// Records a status (in the record when there is one); false with the failure recorded when it is
// not the expected one. line names the line for Place::kLine.
bool CheckStatus(OutputSide side, Place place, int32_t line, const char* call, int16_t status,
                 int16_t expected = OutputOk);

// Sends what the page has collected when pages go out whole, and flushes it.
bool SendPage(OutputSide side);

// Flushes the output; false with the failure recorded when it refuses.
bool FlushOutput(OutputSide side);

// A producing call's status, then its chunks, then the acknowledgement that they were sent.
bool SendAndAcknowledge(OutputSide side, Place place, int32_t line, const char* call, int16_t status,
                        const OutputChunkList* list);

// Hands a prepared line over when any plane has ink; the module fills left-out lines and skips
// empty bands itself. False once it failed.
bool ProduceLine(OutputSide side, const RasterLine& line, bool inked);

// One of the module's calls, its time counted.
template <typename Call>
int16_t TimedCall(OutputSide side, Call call) {
    const auto start = std::chrono::steady_clock::now();
    const int16_t status = call();
    side.tally.moduleSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status;
}

}  // namespace bandjet::print
