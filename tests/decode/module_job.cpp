/*
 * Feeds caller-built pages line by line to the print module and joins the output chunks into one
 * byte stream. The handle is opened and initialised once, each page begins with OutputInitPart,
 * and its lines follow one at a time. Output is copied out before the call that produced it is
 * completed. A normal page ends in a flush; in page mode a page ends in a form feed and one flush
 * closes the job. A failing call, other than the last completion, ends the job early with its name
 * in the result.
 */
#include "module_job.h"

#include <cstring>

#include "bandjet/output.h"
#include "modes/mode_key.h"

namespace bandjet::testing {

namespace {

// Appends the chunks in list order. A null list adds nothing, so callers need not check for a call
// without output.
void Collect(const OutputChunkList* list, std::vector<uint8_t>& stream) {
    if (list == nullptr) return;
    for (int i = 0; i < list->count; ++i) {
        const OutputChunk& chunk = list->entries[i];
        stream.insert(stream.end(), chunk.data, chunk.data + chunk.length);
    }
}

}  // namespace

JobResult RunModuleJob(int32_t modeIndex, bool pageMode, int16_t lineWidth,
                       const std::vector<SourcePage>& pages) {
    const PrintSettings settings = SettingsOfIndex(modeIndex, lineWidth, pageMode ? 1 : 0);

    JobResult result;
    OutputHandle handle = nullptr;
    // Closes the handle and returns a copy of the result, whose stream keeps what was collected
    // before the failure.
    auto fail = [&](const char* call, int status) {
        result.failure = std::string(call) + " returned " + std::to_string(status);
        OutputClose(&handle);
        return result;
    };
    // The -1 is a fixed marker, not the value OutputOpen returned.
    if (OutputOpen(&handle) != OutputOpened) return fail("OutputOpen", -1);
    if (int s = OutputInitTwo(&handle, &settings, OutputInterfaceVersion)) return fail("OutputInitTwo", s);

    std::vector<std::vector<uint8_t>> copies;
    for (const SourcePage& page : pages) {
        if (int s = OutputInitPart(&handle, &settings)) return fail("OutputInitPart", s);
        for (const SourceLine& source : page.lines) {
            // The module may clean the caller's lines in place, so it gets copies.
            copies.clear();
            RasterLine line{};
            line.lineNumber = source.lineNumber;
            // A null plane's data is copied too, so that copies[p] stays the buffer of plane p.
            for (size_t p = 0; p < source.planes.size(); ++p) copies.push_back(source.planes[p].data);
            for (size_t p = 0; p < source.planes.size(); ++p) {
                const SourcePlane& plane = source.planes[p];
                line.planes[p].data = plane.null ? nullptr : copies[p].data();
                line.planes[p].width = plane.width;
                line.planes[p].left = plane.left;
                line.planes[p].right = plane.right;
            }
            const OutputChunkList* chunks = nullptr;
            if (int s = OutputProduceThree(&handle, &line, &chunks)) return fail("OutputProduceThree", s);
            Collect(chunks, result.stream);
            if (int s = OutputCompleteThree(&handle)) return fail("OutputCompleteThree", s);
        }
        const OutputChunkList* chunks = nullptr;
        if (pageMode) {
            if (int s = OutputFormFeedThree(&handle, &chunks, page.feedLines)) {
                return fail("OutputFormFeedThree", s);
            }
        } else if (int s = OutputFlushThree(&handle, &chunks)) {
            return fail("OutputFlushThree", s);
        }
        Collect(chunks, result.stream);
        if (int s = OutputCompleteThree(&handle)) return fail("OutputCompleteThree", s);
    }
    if (pageMode) {
        const OutputChunkList* chunks = nullptr;
        if (int s = OutputFlushThree(&handle, &chunks)) return fail("OutputFlushThree", s);
        Collect(chunks, result.stream);
        // The page-mode flush may leave the job without an acknowledgement to make.
        OutputCompleteThree(&handle);
    }
    OutputClose(&handle);
    return result;
}

}  // namespace bandjet::testing
