// The raster filter's reading: random bytes as a CUPS raster stream, read with libcups page
// header by page header and line by line, mapped and handed to the module as the filter does.
// Whatever the input, the stream written must decode, hold exactly the pages the job reports
// sent, and a job that failed must say why.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decode/stream_decoder.h"
#include "fuzz_check.h"
#include "print/print_mode.h"
#include "raster/raster_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bandjet;
    std::vector<uint8_t> stream;
    cups::RasterJobSettings settings;
    settings.streamCopy = &stream;
    settings.maxPagePixels = uint64_t{1} << 20;  // keeps every input quick; the checks are the same
    std::FILE* sink = std::fopen("/dev/null", "wb");
    FUZZ_CHECK(sink != nullptr);
    cups::RasterSource source;
    source.data = data;
    source.size = size;
    const cups::RasterJobResult result = cups::RunRasterJob(source, settings, sink);
    std::fclose(sink);
    FUZZ_CHECK(result.error.empty() == result.detail.empty());
    FUZZ_CHECK(static_cast<int64_t>(stream.size()) == result.bytes);
    if (result.modeIndex < 0 || stream.empty()) {
        // No mode, or the first page refused before the job began: nothing was written.
        FUZZ_CHECK(stream.empty() && result.pages == 0);
        return 0;
    }
    print::PrintMode mode;
    FUZZ_CHECK(print::DescribeMode(result.modeIndex, &mode));
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.planes[0].bitsPerPixel;
    options.reconstruct = false;
    const decode::DecodeResult decoded = decode::DecodeStream(stream.data(), stream.size(), options);
    FUZZ_CHECK(!decoded.error);
    FUZZ_CHECK(static_cast<int32_t>(decoded.pages.size()) == result.pages);
    return 0;
}
