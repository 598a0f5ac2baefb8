// Any bytes as one raster line of a one-plane page at 4 bits per pixel, through the exported
// calls: the line record the module sends must be exactly the plain byte-by-byte coder's record
// of the line (its white lead-in, then the runs from the first to the last non-zero byte). The
// first input byte places the line in memory, so the wide loads meet every alignment.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bandjet/output.h"
#include "fuzz_check.h"
#include "modes/mode_key.h"
#include "plain_line_coder.h"

namespace {

constexpr int32_t kMode = 22;          // K alone, 4 bits per pixel, 16 lines per band
constexpr int32_t kLinesPerBand = 16;
constexpr size_t kMostBytes = 16383;   // 32766 pixels

std::vector<uint8_t> Chunks(const OutputChunkList* list, size_t* count) {
    std::vector<uint8_t> last;
    *count = static_cast<size_t>(list->count);
    for (int i = 0; i < list->count; ++i)
        last.assign(list->entries[i].data, list->entries[i].data + list->entries[i].length);
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t offset = data[0] % 16;
    const size_t n = size - 1 > kMostBytes ? kMostBytes : size - 1;
    std::vector<uint8_t> memory(offset, 0x11);
    memory.insert(memory.end(), data + 1, data + 1 + n);
    const uint8_t* line = memory.data() + offset;

    const auto width = static_cast<int16_t>(2 * n);
    const PrintSettings settings = bandjet::SettingsOfIndex(kMode, width, 0);
    OutputHandle handle = nullptr;
    FUZZ_CHECK(OutputOpen(&handle) == OutputOpened);
    FUZZ_CHECK(OutputInitTwo(&handle, &settings, OutputInterfaceVersion) == OutputOk);
    FUZZ_CHECK(OutputInitPart(&handle, &settings) == OutputOk);
    RasterLine raster{};
    raster.planes[0] = {line, width, 0, 0, 0};
    const OutputChunkList* list = nullptr;
    FUZZ_CHECK(OutputProduceThree(&handle, &raster, &list) == OutputOk);
    FUZZ_CHECK(OutputCompleteThree(&handle) == OutputOk);
    FUZZ_CHECK(OutputFlushThree(&handle, &list) == OutputOk);
    size_t count = 0;
    const std::vector<uint8_t> band = Chunks(list, &count);
    FUZZ_CHECK(OutputCompleteThree(&handle) == OutputOk);
    OutputClose(&handle);

    size_t first = 0;
    while (first < n && line[first] == 0) ++first;
    if (first == n) {
        FUZZ_CHECK(count == 0);  // a page without ink sends nothing at its end
        return 0;
    }
    size_t last = n - 1;
    while (line[last] == 0) --last;
    std::vector<uint8_t> record{0x00};
    if (first > 0) {
        const std::vector<uint8_t> white = bjtest::PlainWhiteRun(static_cast<int32_t>(first));
        record.insert(record.end(), white.begin(), white.end());
    }
    const std::vector<uint8_t> runs = bjtest::PlainCodeSpan(line + first, static_cast<int32_t>(last - first + 1));
    record.insert(record.end(), runs.begin(), runs.end());
    record.push_back(0x80);

    // The band: its 5-byte header, the line's record, then a blank record for each later line.
    FUZZ_CHECK(band.size() == 5 + record.size() + 2 * (kLinesPerBand - 1));
    FUZZ_CHECK(std::vector<uint8_t>(band.begin() + 5, band.begin() + 5 + static_cast<long>(record.size())) == record);
    for (size_t at = 5 + record.size(); at < band.size(); at += 2) FUZZ_CHECK(band[at] == 0x00 && band[at + 1] == 0x80);
    return 0;
}
