// Any bytes as a span of line data: the module's run coder must write exactly the bytes of the
// plain byte-by-byte coder, count them exactly, and stay within the bound a span can code to.
// The first byte picks the span's offset in memory, so the wide loads meet every alignment.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "commands/line_encoder.h"
#include "fuzz_check.h"
#include "plain_line_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t offset = data[0] % 16;
    const size_t n = size - 1 > 32767 ? 32767 : size - 1;
    std::vector<uint8_t> source(data + 1, data + 1 + n);
    source.insert(source.begin(), offset, 0x11);
    const uint8_t* span = source.data() + offset;

    std::vector<uint8_t> coded(n + 1 + n / 126);
    const uint16_t written = bandjet::CodeSpan(coded.data(), span, static_cast<uint16_t>(n));
    const std::vector<uint8_t> plain = bjtest::PlainCodeSpan(span, static_cast<int32_t>(n));
    FUZZ_CHECK(written == plain.size());
    FUZZ_CHECK(std::equal(plain.begin(), plain.end(), coded.begin()));
    FUZZ_CHECK(bandjet::CodedSpanLength(span, static_cast<uint16_t>(n)) == written);
    return 0;
}
