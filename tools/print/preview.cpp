// Decoding the job's own stream and rendering its pages into one picture.
#include "print/preview.h"

#include <algorithm>
#include <cstring>

#include "decode/stream_decoder.h"
#include "render/page_render.h"

namespace bandjet::print {
namespace {

constexpr int kPageGap = 16;
constexpr uint8_t kGapGrey = 0xC0;


}  // namespace

std::string WritePreview(const std::vector<uint8_t>& stream, const PrintMode& mode, bool pageMode,
                         const std::vector<PageSize>& pages, std::FILE* png, const std::string& name) {
    int32_t widest = 1;
    for (const PageSize& page : pages) widest = std::max(widest, page.width);
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.streamBitsPerPixel;
    options.pageMode = pageMode;
    options.width = widest;
    const decode::DecodeResult decoded = decode::DecodeStream(stream.data(), stream.size(), options);
    if (decoded.error) return "the stream just written does not decode: " + decode::FormatError(*decoded.error);

    // A plane's levels stop at its level count less one, which is full ink.
    render::LevelCounts levels;
    if (mode.colorMode != 5) {
        for (int p = 0; p < mode.sourcePlanes; ++p) levels.push_back(mode.planes[p].levelCount);
    }
    std::vector<render::Image> rendered;
    int height = 0;
    for (size_t p = 0; p < decoded.pages.size(); ++p) {
        rendered.push_back(render::CompositePage(decoded.pages[p], mode.colorMode, levels));
        const int full = !pageMode && p < pages.size() ? pages[p].height : 0;
        height += std::max(rendered.back().height, full) + (p ? kPageGap : 0);
    }
    render::Image sheet;
    sheet.width = widest;
    sheet.height = std::max(height, 1);
    sheet.channels = 3;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 0xFF);
    int y = 0;
    for (size_t p = 0; p < rendered.size(); ++p) {
        if (p) {
            std::memset(sheet.pixels.data() + static_cast<size_t>(y) * sheet.width * 3, kGapGrey,
                        static_cast<size_t>(kPageGap) * sheet.width * 3);
            y += kPageGap;
        }
        const render::Image& page = rendered[p];
        const int columns = std::min(page.width, sheet.width);
        for (int row = 0; row < page.height; ++row) {
            uint8_t* out = sheet.pixels.data() + (static_cast<size_t>(y + row) * sheet.width) * 3;
            const uint8_t* in = page.pixels.data() + static_cast<size_t>(row) * page.width * page.channels;
            for (int x = 0; x < columns; ++x) {
                for (int c = 0; c < 3; ++c) out[x * 3 + c] = in[x * page.channels + (page.channels == 3 ? c : 0)];
            }
        }
        const int full = !pageMode && p < pages.size() ? pages[p].height : 0;
        y += std::max(page.height, full);
    }
    std::string error;
    if (!render::WritePng(sheet, png, &error)) return name + ": " + error;
    return {};
}

}  // namespace bandjet::print
