// The first two bytes choose colour mode, bits per pixel, width and job kind; the rest is the
// stream. A given colour mode or width must only ever add errors, never read further, and the
// stream read as it grows, in pieces each in a new buffer, decodes as the whole of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode_invariants.h"

namespace {

struct Growing {
    const uint8_t* whole;
    size_t size;
    size_t step;
    std::vector<uint8_t> held;
};

bool MoreOfGrowing(void* context, const uint8_t** data, size_t* size) {
    Growing& grow = *static_cast<Growing*>(context);
    const size_t next = grow.held.size() + grow.step < grow.size ? grow.held.size() + grow.step : grow.size;
    const bool more = next > grow.held.size();
    std::vector<uint8_t>(grow.whole, grow.whole + next).swap(grow.held);
    *data = grow.held.data();
    *size = grow.held.size();
    return more;
}

}  // namespace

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

    Growing grow{data + 2, size - 2, static_cast<size_t>(data[1] % 61) + 1, {}};
    bandjet::decode::DecodeOptions growing = options;
    growing.moreBytes = MoreOfGrowing;
    growing.moreContext = &grow;
    const auto pieces = bandjet::decode::DecodeStream(nullptr, 0, growing);
    FUZZ_CHECK(pieces.error.has_value() == result.error.has_value());
    FUZZ_CHECK(!result.error || bandjet::decode::FormatError(*pieces.error) == bandjet::decode::FormatError(*result.error));
    FUZZ_CHECK(pieces.commands.size() == result.commands.size());
    FUZZ_CHECK(pieces.pages.size() == result.pages.size());
    for (size_t p = 0; p < result.pages.size() && p < pieces.pages.size(); ++p) {
        FUZZ_CHECK(pieces.pages[p].endOffset == result.pages[p].endOffset);
        FUZZ_CHECK(pieces.pages[p].height == result.pages[p].height);
    }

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
