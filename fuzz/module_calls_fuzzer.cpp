// Any bytes as a driver's script of calls on one context: lines with random numbers, windows and
// data, acknowledgements, flushes, form feeds and page setups, in and out of order. Every status
// must be one the calls can answer, every chunk list must fit its bounds, and the bytes handed
// out, sent in order, must decode as a valid stream of the job's print mode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bandjet/output.h"
#include "decode/stream_decoder.h"
#include "fuzz_check.h"
#include "modes/mode_key.h"
#include "modes/mode_table.h"

namespace {

// Reads past the end give zeros, so an input that stops in the middle of a call still completes
// that call. The bytes stay the fuzzer's own; only the position moves.
struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
};

// Keeps the indexes that have a table entry. The target takes a script word modulo this list's
// size, so it must not be empty.
std::vector<int32_t> SupportedModes() {
    std::vector<int32_t> modes;
    for (int32_t i = 0; i < bandjet::kModeCount; ++i) {
        if (bandjet::SupportedModeEntry(i) != nullptr) modes.push_back(i);
    }
    return modes;
}

// OutputNoMemory is not among these, so a call that answers it stops the target.
bool KnownStatus(int16_t status) {
    return status == OutputOk || status == OutputBadCall || status == OutputOutOfSequence ||
           status == OutputFailed;
}

// Appends what a successful producing call handed out, checking the list's bounds.
void Collect(int16_t status, const OutputChunkList* list, std::vector<uint8_t>& stream) {
    FUZZ_CHECK(KnownStatus(status));
    // After a refusal the caller's pointer may still hold an earlier call's list, whose bytes must
    // not be appended twice.
    if (status != OutputOk) return;
    FUZZ_CHECK(list != nullptr && list->count >= 0 && list->count <= OutputMaxChunks);
    for (int i = 0; i < list->count; ++i) {
        const OutputChunk& chunk = list->entries[i];
        FUZZ_CHECK(chunk.data != nullptr && chunk.length > 0 && chunk.length < 65536);
        // Copied at once, because the chunks point into the module's blocks and last only until
        // the next call on the context.
        stream.insert(stream.end(), chunk.data, chunk.data + chunk.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<int32_t> modes = SupportedModes();
    Script script{data, size};
    const int32_t index = modes[script.word() % modes.size()];
    const bandjet::ModeEntry& entry = *bandjet::SupportedModeEntry(index);
    const int16_t pageModeFlag = static_cast<int16_t>(script.byte() & 1);
    // 0 to 1023, so the later modulo by lineWidth + 1 never divides by zero.
    const int16_t lineWidth = static_cast<int16_t>(script.word() % 1024);
    const PrintSettings settings = bandjet::SettingsOfIndex(index, lineWidth, pageModeFlag);
    const int sourcePlanes = bandjet::SourcePlaneCount(entry);

    OutputHandle handle = nullptr;
    FUZZ_CHECK(OutputOpen(&handle) == OutputOpened);
    // No page is set up here: the script may produce or flush before its first OutputInitPart, and
    // a refusal is then a valid answer.
    FUZZ_CHECK(OutputInitTwo(&handle, &settings, OutputInterfaceVersion) == OutputOk);

    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> lines(static_cast<size_t>(sourcePlanes));
    const OutputChunkList* list = nullptr;
    int32_t lineNumber = -1;
    for (int steps = 0; !script.done() && steps < 4000; ++steps) {
        const uint8_t op = script.byte();
        switch (op % 10) {
            case 0: case 1: case 2: case 3: case 4: {
                // Mostly the next lines, sometimes a gap of many bands or a repeated number.
                const uint8_t gap = script.byte();
                // A gap byte of 7 moves on 4 lines, 200 to 249 jump by up to 65535, 252 repeats
                // the number and 251 goes back 2. With at most 4000 steps the sum stays far inside
                // 32 bits.
                lineNumber += gap < 200 ? gap % 4 + 1 : gap < 250 ? script.word() : -(gap % 3);
                RasterLine line{};
                line.lineNumber = lineNumber;
                for (int p = 0; p < sourcePlanes; ++p) {
                    const uint8_t shape = script.byte();
                    if (shape % 5 == 0) continue;  // no data: a blank plane
                    const int bits = bandjet::PlaneBitsPerPixel(entry, p);
                    // Shape 17, for one, makes the plane a pixel wider than the job's line.
                    const int16_t width = shape % 17 == 0 ? static_cast<int16_t>(lineWidth + 1)
                                                          : static_cast<int16_t>(script.word() % (lineWidth + 1));
                    std::vector<uint8_t>& bytes = lines[static_cast<size_t>(p)];
                    // One byte more than the packed pixels need: 10 pixels at 4 bits take 5 bytes
                    // and get 6. Even a plane of width 0 thus has a non-null pointer and differs
                    // from a blank one.
                    bytes.assign(static_cast<size_t>((width * bits + 7) / 8 + 1), 0);
                    const uint8_t fill = script.byte();
                    // An odd fill takes every byte from the script; an even one repeats itself
                    // with a zero at bytes 0, 7, 14 and so on, which gives runs.
                    for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = fill & 1 ? script.byte() : (b % 7 ? fill : 0);
                    // Either margin can reach width + 1, and both together can exceed the width,
                    // so impossible windows are tried too.
                    line.planes[p] = {bytes.data(), width, static_cast<int16_t>(script.byte() % (width + 2)),
                                      static_cast<int16_t>(script.byte() % (width + 2)), 0};
                }
                const int16_t status = OutputProduceThree(&handle, &line, &list);
                Collect(status, list, stream);
                break;
            }
            case 5: case 6: FUZZ_CHECK(KnownStatus(OutputCompleteThree(&handle))); break;
            case 7: {
                const int16_t status = OutputFlushThree(&handle, &list);
                Collect(status, list, stream);
                break;
            }
            case 8: {
                // The cast makes words from 0x8000 up negative feeds: 0xFFFF becomes -1.
                const int16_t status = OutputFormFeedThree(&handle, &list, static_cast<int16_t>(script.word()));
                Collect(status, list, stream);
                break;
            }
            case 9: {
                const int16_t status = OutputInitPart(&handle, &settings);
                FUZZ_CHECK(KnownStatus(status));
                // Numbering restarts only when the new page was accepted; after a refusal the
                // current page's numbers go on.
                if (status == OutputOk) lineNumber = -1;
                break;
            }
        }
    }
    OutputClose(&handle);
    FUZZ_CHECK(handle == nullptr);

    // An empty stream does not count as valid for the decoder, so it must not get there.
    if (stream.empty()) return 0;  // nothing was produced
    bandjet::decode::DecodeOptions options;
    options.colorMode = entry.colorMode();
    options.bitsPerPixel = bandjet::StreamBitsPerPixel(entry);
    options.pageMode = pageModeFlag == 1;
    options.reconstruct = false;
    const bandjet::decode::DecodeResult result = bandjet::decode::DecodeStream(stream.data(), stream.size(), options);
    // Printed before the check, since a failing check aborts and shows only its condition.
    if (result.error) {
        std::fprintf(stderr, "mode %d: %s\n", static_cast<int>(index), bandjet::decode::FormatError(*result.error).c_str());
    }
    FUZZ_CHECK(!result.error);
    return 0;
}
