// A plain PNG's image data read past libpng's row loop, inline and a thread ahead, against libpng's
// own rows: every filter, colour type and depth, image data in many small chunks, and damaged
// data, which all three refuse.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "images/image_source.h"
#include "png_bytes.h"

namespace bandjet::images {
namespace {

struct PngShape {
    int colourType;
    int depth;
    int width;
    int height;
    int filters;       // PNG_FILTER_* or PNG_ALL_FILTERS
    size_t idatBytes;  // the writer's buffer, so the size of each IDAT chunk
};

int BytesPerPixel(const PngShape& shape) {
    const int channels = shape.colourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : shape.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : shape.colourType == PNG_COLOR_TYPE_RGB        ? 3
                                                                        : 4;
    return channels * shape.depth / 8;
}

// Rows with gradients, noise and flat runs, so that every filter has something to predict.
std::vector<uint8_t> MakePng(const PngShape& shape) {
    const auto rowBytes = static_cast<size_t>(shape.width * BytesPerPixel(shape));
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(shape.height));
    uint32_t noise = 12345;
    for (int y = 0; y < shape.height; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) {
            noise = noise * 1103515245u + 12345u;
            const bool flat = (y / 5) % 3 == 0;
            rows[static_cast<size_t>(y) * rowBytes + i] =
                static_cast<uint8_t>(flat ? 200 : (i * 3 + static_cast<size_t>(y) * 7) % 256 ^ ((noise >> 16) & 0x0F));
        }
    }
    return bandjet::testing::PngBytes(shape.colourType, shape.depth, shape.width, shape.height, rows,
                                      {shape.filters, shape.idatBytes});
}

struct Read {
    std::string error;
    std::vector<uint16_t> samples;
};

enum class Path { Libpng, Inline, Ahead };

Read ReadAll(const std::vector<uint8_t>& bytes, Path path, int rowsWanted = -1) {
    Read read;
    ImageSource source;
    source.plainPngRows = path != Path::Libpng;
    source.readAhead = path == Path::Ahead;
    read.error = OpenImageBytes(source, bytes.data(), bytes.size());
    bool more = false;
    if (read.error.empty()) read.error = NextPage(source, &more);
    if (!read.error.empty() || !more) return read;
    const int channels = source.page.kind == print::PixelKind::Rgb ? 3 : 1;
    std::vector<uint16_t> row(static_cast<size_t>(source.page.width) * channels);
    const int rows = rowsWanted < 0 ? source.page.height : rowsWanted;
    for (int y = 0; y < rows && read.error.empty(); ++y) {
        read.error = ReadRow(source, row.data());
        if (read.error.empty()) read.samples.insert(read.samples.end(), row.begin(), row.end());
    }
    return read;
}

// Where the first IDAT chunk's data starts, and its length.
size_t FirstImageData(const std::vector<uint8_t>& png, uint32_t* length) {
    size_t at = 8;
    while (at + 8 <= png.size()) {
        const uint32_t n = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
            *length = n;
            return at + 8;
        }
        at += 12 + n;
    }
    return 0;
}

TEST(PngRows, GiveLibpngsRowsForEveryFilterColourTypeAndDepth) {
    const PngShape shapes[] = {
        {PNG_COLOR_TYPE_RGB, 8, 61, 40, PNG_ALL_FILTERS, 8192},
        {PNG_COLOR_TYPE_RGB, 8, 33, 30, PNG_FILTER_NONE, 8192},
        {PNG_COLOR_TYPE_RGB, 8, 33, 30, PNG_FILTER_SUB, 8192},
        {PNG_COLOR_TYPE_RGB, 8, 33, 30, PNG_FILTER_UP, 8192},
        {PNG_COLOR_TYPE_RGB, 8, 33, 30, PNG_FILTER_AVG, 8192},
        {PNG_COLOR_TYPE_RGB, 8, 33, 30, PNG_FILTER_PAETH, 8192},
        {PNG_COLOR_TYPE_GRAY, 8, 1, 50, PNG_ALL_FILTERS, 8192},
        {PNG_COLOR_TYPE_GRAY, 16, 17, 25, PNG_FILTER_PAETH, 8192},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 20, 20, PNG_FILTER_AVG, 8192},
        {PNG_COLOR_TYPE_RGB, 16, 19, 23, PNG_ALL_FILTERS, 8192},
        {PNG_COLOR_TYPE_RGBA, 8, 45, 35, PNG_ALL_FILTERS, 8192},
        {PNG_COLOR_TYPE_RGBA, 16, 9, 12, PNG_FILTER_SUB, 8192},
        // Image data in chunks of a few bytes, and more rows than the read-ahead ring holds.
        {PNG_COLOR_TYPE_RGB, 8, 70, 300, PNG_ALL_FILTERS, 7},
    };
    for (const PngShape& shape : shapes) {
        SCOPED_TRACE("colour type " + std::to_string(shape.colourType) + ", depth " + std::to_string(shape.depth) +
                     ", filters " + std::to_string(shape.filters) + ", width " + std::to_string(shape.width));
        const std::vector<uint8_t> png = MakePng(shape);
        const Read want = ReadAll(png, Path::Libpng);
        ASSERT_EQ(want.error, "");
        for (const Path path : {Path::Inline, Path::Ahead}) {
            const Read got = ReadAll(png, path);
            EXPECT_EQ(got.error, "");
            EXPECT_EQ(got.samples, want.samples) << (path == Path::Inline ? "inline" : "read ahead");
        }
    }
}

void PutChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    const auto n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) png.push_back(static_cast<uint8_t>(n >> (24 - 8 * i)));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const auto crc = static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(4 + data.size())));
    for (int i = 0; i < 4; ++i) png.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
}

// An 8-bit grey PNG made by hand from filtered rows (each its filter byte and its bytes), whatever
// they hold, with the deflate data followed by extra.
std::vector<uint8_t> HandMadePng(int width, int height, const std::vector<uint8_t>& filtered,
                                 const std::vector<uint8_t>& extra = {}) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header(13, 0);
    header[3] = static_cast<uint8_t>(width);
    header[7] = static_cast<uint8_t>(height);
    header[8] = 8;  // depth; colour type 0, deflate, filter method 0, no interlace
    PutChunk(png, "IHDR", header);
    std::vector<uint8_t> deflated(compressBound(static_cast<uLong>(filtered.size())));
    uLongf size = static_cast<uLongf>(deflated.size());
    compress(deflated.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()));
    deflated.resize(size);
    deflated.insert(deflated.end(), extra.begin(), extra.end());
    PutChunk(png, "IDAT", deflated);
    PutChunk(png, "IEND", {});
    return png;
}

TEST(PngRows, RefuseDamagedImageDataAsLibpngDoes) {
    const PngShape shape{PNG_COLOR_TYPE_RGB, 8, 40, 60, PNG_ALL_FILTERS, 256};
    const std::vector<uint8_t> good = MakePng(shape);
    const Read whole = ReadAll(good, Path::Libpng);
    ASSERT_EQ(whole.error, "");
    uint32_t length = 0;
    const size_t data = FirstImageData(good, &length);
    ASSERT_GT(data, 0u);
    struct Damage {
        const char* name;
        std::vector<uint8_t> png;
    };
    std::vector<Damage> damages;
    {
        std::vector<uint8_t> png = good;  // a byte of the second chunk's data changed: its CRC fails
        png[data + length + 12 + 3] ^= 0x40;
        damages.push_back({"CRC", png});
    }
    {
        std::vector<uint8_t> png = good;  // the first chunk's CRC itself changed, its data whole
        png[data + length] ^= 0x01;
        damages.push_back({"CRC field", png});
    }
    {
        std::vector<uint8_t> png = good;  // cut inside the image data
        png.resize(data + length + 40);
        damages.push_back({"cut", png});
    }
    {
        std::vector<uint8_t> png = good;  // the first chunk's data is not deflate data; its CRC holds
        std::memset(png.data() + data, 0xFF, length);
        const auto crc = static_cast<uint32_t>(crc32(crc32(0, png.data() + data - 4, 4), png.data() + data, length));
        for (int i = 0; i < 4; ++i) png[data + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        damages.push_back({"not deflate", png});
    }
    {
        std::vector<uint8_t> png = good;  // the image data ends after its first chunk
        const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        png.resize(data + length + 4);
        png.insert(png.end(), end.begin(), end.end());
        damages.push_back({"too little data", png});
    }
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const Read libpng = ReadAll(damage.png, Path::Libpng);
        EXPECT_NE(libpng.error, "");
        for (const Path path : {Path::Inline, Path::Ahead}) {
            const Read got = ReadAll(damage.png, path);
            EXPECT_NE(got.error.find("not a readable PNG image: "), std::string::npos) << got.error;
            // The rows given before the damage was found are libpng's: a chunk's CRC is checked at
            // its end, so both may hand out rows of a damaged chunk first, but the same ones.
            ASSERT_LT(got.samples.size(), whole.samples.size());
            const size_t common = std::min(got.samples.size(), libpng.samples.size());
            EXPECT_TRUE(std::equal(got.samples.begin(), got.samples.begin() + static_cast<ptrdiff_t>(common),
                                   libpng.samples.begin()));
        }
    }
}

TEST(PngRows, HandMadeDataOfEveryFilterAndItsEdges) {
    // Four rows of 5 pixels, one per filter 1 to 4, over a first row of filter 0.
    std::vector<uint8_t> filtered;
    for (int y = 0; y < 5; ++y) {
        filtered.push_back(static_cast<uint8_t>(y));
        for (int x = 0; x < 5; ++x) filtered.push_back(static_cast<uint8_t>(x * 50 + y * 31 + (x * y) % 7));
    }
    const struct {
        const char* name;
        std::vector<uint8_t> png;
        bool readable;
    } cases[] = {
        {"filters 0 to 4", HandMadePng(5, 5, filtered), true},
        {"bytes after the deflate data", HandMadePng(5, 5, filtered, {1, 2, 3, 4, 5}), true},
        {"filter 5", [&] {
             std::vector<uint8_t> bad = filtered;
             bad[12] = 5;  // the third row's filter byte
             return HandMadePng(5, 5, bad);
         }(), false},
        {"a row short", HandMadePng(5, 5, std::vector<uint8_t>(filtered.begin(), filtered.end() - 6)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read want = ReadAll(c.png, Path::Libpng);
        EXPECT_EQ(want.error.empty(), c.readable) << want.error;
        for (const Path path : {Path::Inline, Path::Ahead}) {
            const Read got = ReadAll(c.png, path);
            EXPECT_EQ(got.error.empty(), c.readable) << got.error;
            if (c.readable) {
                EXPECT_EQ(got.samples, want.samples);
            }
        }
    }
}

// A reader left after a few rows stops its thread, which may be waiting for room in its ring.
TEST(PngRows, ReaderLeftMidPageEndsItsThread) {
    const std::vector<uint8_t> png = MakePng({PNG_COLOR_TYPE_RGB, 8, 30, 400, PNG_ALL_FILTERS, 8192});
    for (const int rows : {0, 1, 33, 399}) {
        const Read got = ReadAll(png, Path::Ahead, rows);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.samples.size(), static_cast<size_t>(rows) * 30 * 3);
    }
}

}  // namespace
}  // namespace bandjet::images
