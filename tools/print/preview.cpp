// Decoding the job's own stream for the preview.
#include "print/preview.h"

#include "decode/stream_decoder.h"

namespace bandjet::print {

std::string WritePreview(const std::vector<uint8_t>& stream, const PrintMode& mode, bool pageMode,
                         const std::string& pngPath) {
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.planes[0].bitsPerPixel;
    options.pageMode = pageMode;
    const decode::DecodeResult decoded = decode::DecodeStream(stream.data(), stream.size(), options);
    if (decoded.error) return "the stream does not decode: " + decode::FormatError(*decoded.error);
    return pngPath + ": the renderer is not available yet";
}

}  // namespace bandjet::print
