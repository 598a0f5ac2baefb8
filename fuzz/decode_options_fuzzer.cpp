// The first two bytes choose colour mode, bits per pixel, width and job kind; the rest is the
// stream. A given colour mode or width must only ever add errors, never read further.
#include <cstddef>
#include <cstdint>

#include "decode_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static constexpr int kBits[4] = {0, 1, 2, 4};
    bandjet::decode::DecodeOptions options;
    options.colorMode = data[0] % 6;
    options.bitsPerPixel = kBits[(data[0] >> 3) & 3];
    options.pageMode = (data[0] & 0x80) != 0;
    options.width = data[1] * 8;
    options.reconstruct = (data[0] & 0x40) == 0;
    options.maxPageBytes = uint64_t{8} << 20;
    const auto result = bandjet::decode::DecodeStream(data + 2, size - 2, options);
    bandjet::fuzz::CheckDecodeResult(result, size - 2, options);

    // What a stricter reading accepts, the default reading accepts too.
    if (!result.error) {
        bandjet::decode::DecodeOptions loose;
        loose.pageMode = options.pageMode;
        loose.reconstruct = false;
        const auto plain = bandjet::decode::DecodeStream(data + 2, size - 2, loose);
        FUZZ_CHECK(!plain.error);
        FUZZ_CHECK(plain.commands.size() == result.commands.size());
    }
    return 0;
}
