// Checks a filter's printer stream against the planes it handed to the module:
//   stream_check STREAM PLANES PAGES [--blank]
// The stream must decode without error into PAGES pages whose planes equal the handed planes
// (colour mode 5 streams are checked for validity and pages only); --blank asks for pages of
// skips alone. Prints "N pages, B bytes"; exit 0 when all holds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cups/handed_planes.h"
#include "decode/stream_decoder.h"
#include "print/print_mode.h"

using namespace bandjet;

namespace {

// Gives back the exit status so that main can report and stop in one return; the text goes to
// stderr, which keeps stdout for the success line.
int Fail(const std::string& message) {
    std::fprintf(stderr, "stream_check: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) return Fail("usage: stream_check STREAM PLANES PAGES [--blank]");
    const bool blank = argc > 4 && std::strcmp(argv[4], "--blank") == 0;
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened leaves the vector empty, and the decoder then
    // reports an empty stream.
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    print::JobRecord record;
    int32_t modeIndex = -1;
    if (std::string error = cups::ReadHandedPlanes(argv[2], &record, &modeIndex); !error.empty()) return Fail(error);
    print::PrintMode mode;
    if (!print::DescribeMode(modeIndex, &mode)) return Fail("the plane file names no supported mode");
    // The handed mode fixes colour mode and depth, since the stream alone can leave them open: a
    // job with only K plane sets fits more than one mode.
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.planes[0].bitsPerPixel;
    const decode::DecodeResult decoded = decode::DecodeStream(stream.data(), stream.size(), options);
    if (decoded.error) return Fail("invalid stream: " + decode::FormatError(*decoded.error));
    const size_t pages = std::strtoul(argv[3], nullptr, 10);
    // Both counts must match before the loop, which indexes the two page lists with the same n.
    if (decoded.pages.size() != pages || record.pages.size() != pages) {
        return Fail("expected " + std::to_string(pages) + " pages; the stream has " +
                    std::to_string(decoded.pages.size()) + ", the filter handed over " + std::to_string(record.pages.size()));
    }
    for (size_t n = 0; n < pages; ++n) {
        const decode::DecodedPage& page = decoded.pages[n];
        const print::HandedPage& handed = record.pages[n];
        if (blank) {
            for (const decode::DecodedPlane& plane : page.planes) {
                if (plane.stats.bandCommands != 0) return Fail("page " + std::to_string(n + 1) + " is not blank");
            }
        }
        // Comes after the blank check, so --blank holds for mode 5 pages too.
        if (mode.colorMode == 5) continue;
        for (int p = 0; p < mode.sourcePlanes; ++p) {
            const auto bytes = static_cast<size_t>(handed.bytesPerLine[p]);
            for (int32_t y = 0; y < handed.height; ++y) {
                // Starts as zeros, so a plane, line or line tail the decoder did not produce
                // counts as no ink: with 10 bytes wanted and 7 decoded, the last 3 compare as 0.
                std::vector<uint8_t> line(bytes, 0);
                if (static_cast<size_t>(p) < page.planes.size() && y < static_cast<int32_t>(page.planes[p].lines.size())) {
                    const std::vector<uint8_t>& got = page.planes[p].lines[static_cast<size_t>(y)];
                    std::copy_n(got.begin(), std::min(bytes, got.size()), line.begin());
                }
                const uint8_t* want = handed.planes[p].data() + bytes * static_cast<size_t>(y);
                if (std::memcmp(line.data(), want, bytes) != 0) {
                    return Fail("page " + std::to_string(n + 1) + ", plane " + mode.planes[p].letter + ", line " +
                                std::to_string(y) + " differs from the plane handed over");
                }
            }
        }
    }
    std::printf("%zu pages, %zu bytes\n", pages, stream.size());
    return 0;
}
