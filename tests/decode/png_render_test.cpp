// Small known pages rendered to PNG, read back and compared pixel for pixel.
#include <ostream>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/stream_decoder.h"
#include "render/page_render.h"
#include "render/page_rows.h"
#include "render/sheet.h"
#include "render/striped_png.h"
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
    ASSERT_EQ(WritePng(image, path), "");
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

bool CollectRow(void* context, const uint8_t* pixels) {
    auto& rows = *static_cast<std::pair<size_t, std::vector<uint8_t>>*>(context);
    rows.second.insert(rows.second.end(), pixels, pixels + rows.first);
    return true;
}

// A page drawn band by band as it is decoded is the page rebuilt whole and drawn, pixel for pixel,
// for the composite and every plane: bands sent under different plane sets, bands skipped, bands
// never sent at the foot of the page, and colour mode 5's pairs of planes. The first page of a
// two-page stream is drawn alone, and a page taller than its bands ends in blank rows.
TEST(BandRendering, EqualsTheWholePageRendered) {
    const Bytes mixed = decode::kStart + decode::PlaneSet({'C', 'M', 'Y', 'K'}) + OneByteBand(0, 0xC0) +
                        OneByteBand(2, 0x30) + OneByteBand(5, 0xCC) + OneByteBand(15, 0x40) + decode::Skip(3) +
                        decode::PlaneSet({'K'}) + OneByteBand(7, 0xFF) + decode::PlaneSet({'C', 'M', 'Y', 'K'}) +
                        OneByteBand(1, 0x01) + decode::kEmptyBand + decode::kEmptyBand + OneByteBand(9, 0x80);
    const struct {
        const char* name;
        Bytes stream;
        int bits;
        int extraLines;  // rows asked for below the last band
    } cases[] = {
        {"colour mode 3, skips and plane sets", mixed, 2, 0},
        {"colour mode 3, blank rows below", mixed, 2, 21},
        {"colour mode 5", kSplitCyan + decode::Skip(2) + Band(Bytes{0x00, 0x03, 0x91, 0x05, 0x10, 0x77, 0x80} + Repeat(kBlank, 15)) +
                              Repeat(decode::kEmptyBand, 3) + Band(Bytes{0x00, 0x01, 0xA0, 0x33, 0x80} + Repeat(kBlank, 15)) +
                              Repeat(decode::kEmptyBand, 3), 0, 5},
        {"first of two pages", mixed + mixed, 2, 0},
    };
    for (const auto& c : cases) {
        decode::DecodeOptions options;
        options.bitsPerPixel = c.bits;
        const auto whole = decode::DecodeStream(c.stream.data(), c.stream.size(), options);
        ASSERT_FALSE(whole.error) << c.name << ": " << decode::FormatError(*whole.error);
        const decode::DecodedPage& page = whole.pages[0];
        decode::DecodeOptions streaming = options;
        streaming.colorMode = whole.colorMode;
        streaming.bitsPerPixel = whole.bitsPerPixel;
        streaming.width = page.widthPixels;
        const size_t size = page.endOffset - page.offset;
        for (int plane = -1; plane < static_cast<int>(page.planes.size()); ++plane) {
            const Image drawn = plane < 0 ? CompositePage(page, whole.colorMode)
                                          : PlaneImage(page, whole.colorMode, static_cast<size_t>(plane));
            std::vector<uint8_t> expected = drawn.pixels;
            expected.resize(expected.size() + static_cast<size_t>(c.extraLines * drawn.width * drawn.channels), 255);
            std::pair<size_t, std::vector<uint8_t>> rows{static_cast<size_t>(drawn.width * drawn.channels), {}};
            decode::DecodeResult decoded;
            ASSERT_TRUE(RenderPageRows(c.stream.data() + page.offset, size, streaming, page.height + c.extraLines,
                                       MakeRowRenderer(page, whole.colorMode, {}, plane), {&rows, CollectRow},
                                       &decoded));
            EXPECT_FALSE(decoded.error) << c.name;
            EXPECT_EQ(rows.second, expected) << c.name << ", plane " << plane;
        }
    }
}

// A sheet row: the page's pixels at the left, paper white beyond them, and the printable area's
// outline only where the paper shows.
TEST(SheetRows, PutThePageInTheCornerAndOutlineThePrintableAreaAroundTheInk) {
    SheetLayout sheet;
    sheet.width = 12;
    sheet.height = 10;
    sheet.left = 2;
    sheet.top = 1;
    sheet.right = 10;
    sheet.bottom = 8;
    sheet.line = 2;
    const uint8_t ink[4] = {0, 0, 0, 0};
    const struct {
        int32_t y;
        bool page;
        const char* row;  // per pixel: . white, # ink, o outline
    } cases[] = {
        {0, true, "####........"},   // above the printable area
        {1, true, "####oooooo.."},   // its top edge, 2 rows thick, under the ink
        {2, true, "####oooooo.."},
        {3, true, "####....oo.."},   // the sides only; the left side is under the ink
        {3, false, "..oo....oo.."},
        {7, false, "..oooooooo.."},  // the bottom edge
        {8, false, "............"},  // below it
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(12);
        DrawSheetRow(sheet, c.y, c.page ? ink : nullptr, 4, 1, out.data());
        std::string seen;
        for (uint8_t v : out) seen += v == 0 ? '#' : v == 255 ? '.' : 'o';
        EXPECT_EQ(seen, c.row) << "row " << c.y << (c.page ? " with the page" : "");
    }
}

// A picture compressed by several threads in stripes reads back through libpng as the rows that
// went in: one row, a stripe exactly, a stripe and a row, and many stripes, grey and RGB. Begun
// without its height (after other bytes of its file), it is the same picture byte for byte.
TEST(StripedPng, ReadsBackAsTheRowsWritten) {
    const struct {
        int width, height, channels;
    } cases[] = {{7, 1, 3}, {5, kStripeRows, 1}, {9, kStripeRows + 1, 3}, {300, 20 * kStripeRows + 17, 3}, {33, 500, 1}};
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * c.channels);
        uint32_t seed = 12345;
        for (size_t i = 0; i < pixels.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            // Runs of one value with noise between them, as a rendered page has.
            pixels[i] = (i / 97) % 3 == 0 ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>(i / 97);
        }
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("bandjet-striped-" + std::to_string(getpid()) + ".png")).string();
        const std::string openPath = path + ".open";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::FILE* openFile = std::fopen(openPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_NE(openFile, nullptr);
        const std::string before = "bytes before the picture";
        std::fputs(before.c_str(), openFile);
        StripedPng png, open;
        bool ok = StartStripedPng(png, file, c.width, c.height, c.channels);
        bool openOk = StartOpenStripedPng(open, openFile, c.width, c.channels);
        const size_t rowBytes = static_cast<size_t>(c.width) * c.channels;
        for (int y = 0; ok && y < c.height; ++y) ok = WriteStripedRow(png, pixels.data() + rowBytes * y);
        for (int y = 0; openOk && y < c.height; ++y) openOk = WriteStripedRow(open, pixels.data() + rowBytes * y);
        ok = ok && FinishStripedPng(png);
        openOk = openOk && FinishStripedPng(open);
        std::fclose(file);
        std::fclose(openFile);
        EXPECT_TRUE(ok) << png.error;
        EXPECT_TRUE(openOk) << open.error;
        std::ifstream written(path, std::ios::binary), openWritten(openPath, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(written), {}};
        const std::string openBytes{std::istreambuf_iterator<char>(openWritten), {}};
        EXPECT_TRUE(openBytes == before + bytes) << c.width << " x " << c.height << " begun without its height";
        std::filesystem::remove(openPath);
        int width = 0, height = 0;
        const std::vector<uint8_t> read = ReadPng(path, c.channels, &width, &height);
        std::filesystem::remove(path);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_TRUE(read == pixels) << c.width << " x " << c.height << " x " << c.channels;
    }
}

}  // namespace
}  // namespace bandjet::render
