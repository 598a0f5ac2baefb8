// Any bytes as a PBM, PGM, PPM or PAM file, as bandjet print reads its inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // A binary bitmap packs eight pixels into a byte; every other format takes a byte or more.
    bandjet::fuzz::CheckImageResult(bandjet::print::DecodePnm(bytes), size, 8);
    return 0;
}
