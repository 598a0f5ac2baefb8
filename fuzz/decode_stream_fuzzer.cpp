// Any bytes as a stream, decoded as a normal job and as a page-mode job.
#include <cstddef>
#include <cstdint>

#include "decode_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool pageMode : {false, true}) {
        bandjet::decode::DecodeOptions options;
        options.pageMode = pageMode;
        options.maxPageBytes = uint64_t{8} << 20;
        const auto result = bandjet::decode::DecodeStream(data, size, options);
        bandjet::fuzz::CheckDecodeResult(result, size, options);
        if (result.error) (void)bandjet::decode::FormatError(*result.error);
    }
    return 0;
}
