// Small known pages rendered to PNG, read back and compared pixel for pixel.
#include <ostream>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decode/stream_decoder.h"
#include "render/page_render.h"
#include "stream_bytes.h"

namespace bandjet::render {
namespace {

using decode::Band;
using decode::Bytes;
using decode::kBlank;
using decode::Repeat;
using decode::operator+;

// A band whose line `line` is the single byte `value` and every other line blank.
Bytes OneByteBand(int line, uint8_t value) {
    return Band(Repeat(kBlank, line) + Bytes{0x00, 0x00, value, 0x80} + Repeat(kBlank, 15 - line));
}

std::vector<uint8_t> ReadPng(const std::string& path, int channels, int* width, int* height) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = static_cast<int>(png.width);
    *height = static_cast<int>(png.height);
    return pixels;
}

struct RenderCase {
    const char* name;
    Bytes stream;
    int bitsPerPixel;
    int plane;  // -1: the composite
    // Pixels of the first two lines, left to right; every other pixel is white.
    std::vector<uint8_t> firstLines;
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

class RenderedPng : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedPng, MatchesExpectedPixels) {
    const RenderCase& c = GetParam();
    decode::DecodeOptions options;
    options.bitsPerPixel = c.bitsPerPixel;
    const auto result = decode::DecodeStream(c.stream.data(), c.stream.size(), options);
    ASSERT_FALSE(result.error) << decode::FormatError(*result.error);
    ASSERT_EQ(result.pages.size(), 1u);
    const Image image = c.plane < 0 ? CompositePage(result.pages[0], result.colorMode)
                                    : PlaneImage(result.pages[0], result.colorMode, static_cast<size_t>(c.plane));

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bandjet-render-" + std::to_string(getpid()) + "-" + std::string(c.name) + ".png")).string();
    std::string error;
    ASSERT_TRUE(WritePng(image, path, &error)) << error;
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = ReadPng(path, image.channels, &width, &height);
    std::filesystem::remove(path);

    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, decode::kLinesPerBand);
    std::vector<uint8_t> expected(pixels.size(), 255);
    std::copy(c.firstLines.begin(), c.firstLines.end(), expected.begin());
    EXPECT_EQ(pixels, expected);
}

// Colour mode 3 at 2 bits per pixel, four pixels a line. Line 0: cyan and yellow on pixel 0,
// magenta on 1, yellow on 2; line 1: black at level 1 of 3 on pixel 0.
const Bytes kFourInks = decode::kStart + decode::PlaneSet({'C', 'M', 'Y', 'K'}) + OneByteBand(0, 0xC0) +
                        OneByteBand(0, 0x30) + OneByteBand(0, 0xCC) + OneByteBand(1, 0x40);

// Colour mode 5: cyan codes 9 and 1 with 10 and 0 in the second plane are levels 7 and 1 of 7.
const Bytes kSplitCyan = decode::kStart +
                         decode::PlaneSet({'C', 'M', 'Y', 'k', 0xC3, 0xCD, 0xD9, 0xEB}) +
                         Band(Bytes{0x00, 0x01, 0x91, 0x00, 0x80} + Repeat(kBlank, 15)) +
                         Repeat(decode::kEmptyBand, 3) +
                         Band(Bytes{0x00, 0x01, 0xA0, 0x00, 0x80} + Repeat(kBlank, 15)) +
                         Repeat(decode::kEmptyBand, 3);

const RenderCase kCases[] = {
    {"four_inks", kFourInks, 2, -1,
     {0, 255, 0, 255, 0, 255, 255, 255, 0, 255, 255, 255,
      170, 170, 170, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    {"black_plane", kFourInks, 2, 3, {255, 255, 255, 255, 170, 255, 255, 255}},
    {"level_pairs", kSplitCyan, 0, -1, {0, 255, 255, 219, 255, 255}},
};

INSTANTIATE_TEST_SUITE_P(Pages, RenderedPng, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bandjet::render
