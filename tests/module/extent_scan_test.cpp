// The three scans of packed line data.
#include "intake/extent_scan.h"
#include "cpu_paths.h"
#include "job_fixture.h"

namespace bjtest {
namespace {

using bandjet::FindInkedBytes;
using bandjet::FindInkedPixels;
using bandjet::ScanWindowExtent;

struct PixelCase {
    Bytes data;
    int16_t bits, start, count;
    int16_t status, wantStart, wantCount;
};

TEST(FindInkedPixels, NarrowsTheWindowToItsInk) {
    const PixelCase cases[] = {
        {{0xFF, 0xFF}, 2, 2, 4, 0, 2, 4},
        {{0x81}, 1, 1, 6, 0, 1, 0},            // both set bits lie outside the window
        {{0x00, 0x10, 0x00, 0x08}, 1, 0, 32, 0, 11, 18},
        {{0x00, 0x10, 0x00, 0x08}, 1, 12, 20, 0, 28, 1},
        {{0x00, 0x00}, 4, 0, 4, 0, 0, 0},
        {{0x3C}, 2, 0, 4, 0, 1, 2},
        {{0x0F, 0xF0}, 4, 1, 2, 0, 1, 2},
        {{0x00, 0x00, 0x07}, 8, 0, 3, 0, 2, 1},
        {{0xAB}, 4, 1, 1, 0, 1, 1},
        {{0xFF}, 1, 3, 0, 0, 3, 0},            // count 0
        {{0xFF}, 3, 0, 2, -1, 0, 2},           // 3 bits per pixel
        {{0xFF}, 5, 0, 1, -1, 0, 1},
        {{0xFF}, 16, 0, 1, -1, 0, 1},
        {{0xFF}, 1, -1, 2, -1, -1, 2},
        {{0xFF}, 1, 0, -2, -1, 0, -2},
    };
    for (const PixelCase& c : cases) {
        int16_t start = c.start, count = c.count;
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " start " << c.start << " count " << c.count);
        EXPECT_EQ(FindInkedPixels(c.data.data(), c.bits, &start, &count), c.status);
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(count, c.wantCount);
    }
    int16_t start = 0, count = 4;
    EXPECT_EQ(FindInkedPixels(nullptr, 1, &start, &count), -1);
}

TEST(FindInkedPixels, WindowEndBeyondPixel32767IsRefused) {
    Bytes line(4096, 0);
    line[4095] = 0x01;  // pixel 32767
    int16_t start = 32760, count = 8;
    EXPECT_EQ(FindInkedPixels(line.data(), 1, &start, &count), -1);
    EXPECT_EQ(start, 32760);
    EXPECT_EQ(count, 8);
    line[4095] = 0x02;  // pixel 32766
    start = 32760;
    count = 7;  // ends exactly at 32767
    EXPECT_EQ(FindInkedPixels(line.data(), 1, &start, &count), 0);
    EXPECT_EQ(start, 32766);
    EXPECT_EQ(count, 1);
}

struct ByteCase {
    Bytes data;
    int16_t bits, start, count;
    int16_t wantStart, wantCount;
    uint8_t edge0, edge1;
};

TEST(FindInkedBytes, ByteSpanAndMaskedEdges) {
    const ByteCase cases[] = {
        {{0xFF, 0xFF}, 2, 2, 4, 0, 0, 0x0F, 0xF0},
        {{0xAB}, 4, 1, 1, 0, 0, 0x0B, 0x00},        // span ends on a byte boundary
        {{0xFF}, 1, 2, 3, 0, 0, 0x38, 0x00},        // span inside one byte: masks merged
        {{0xFF, 0xFF}, 1, 3, 10, 0, 0, 0x1F, 0xF8},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 1, 3, 26, 0, 2, 0x1F, 0xF8},
        {{0x00, 0xFF, 0xFF}, 1, 8, 16, 1, 1, 0xFF, 0x00},
        {{0x81}, 1, 1, 6, 0, 0, 0x00, 0x00},        // no ink: start 0
        {{0xFF}, 1, 5, 0, 0, 0, 0x00, 0x00},        // count 0
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " start " << c.start << " count " << c.count);
        int16_t start = c.start, count = c.count;
        uint8_t edge[2] = {0xEE, 0xEE};
        EXPECT_EQ(FindInkedBytes(c.data.data(), c.bits, &start, &count, edge), 0);
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ(edge[0], c.edge0);
        EXPECT_EQ(edge[1], c.edge1);
    }
    int16_t start = 0, count = 4;
    uint8_t edge[2] = {0xEE, 0xEE};
    const uint8_t data[1] = {0xFF};
    EXPECT_EQ(FindInkedBytes(data, 3, &start, &count, edge), -1);
    EXPECT_EQ(edge[0], 0);
    EXPECT_EQ(edge[1], 0);
    EXPECT_EQ(FindInkedBytes(nullptr, 1, &start, &count, edge), -1);
    EXPECT_EQ(FindInkedBytes(data, 1, &start, &count, nullptr), -1);
}

struct ExtentCase {
    Bytes data;
    int16_t width, left, right, shift;
    int16_t result;
    int32_t first, last;
};

TEST(ScanWindowExtent, WholeBytesOfTheWindow) {
    const ExtentCase cases[] = {
        {{0x1F, 0xF8}, 16, 3, 3, 3, -2, 0, 1},
        {{0x00, 0x00, 0x10, 0x00, 0x20, 0x00}, 48, 0, 0, 3, -2, 2, 4},
        {{0x00, 0x00}, 16, 0, 0, 3, 1, 0, 0},
        {{0x81}, 8, 1, 1, 3, -2, 0, 0},       // ink outside the window but inside its edge byte counts
        {{0xFF, 0x00, 0x00, 0xFF}, 8, 2, 2, 1, 1, 0, 0},   // bytes 1 to 2 of a 4-bit line
        {{0x00, 0x05}, 4, 0, 0, 1, -2, 1, 1},
        {{0x00, 0x05}, 4, 4, 0, 1, 1, 0, 0},  // left = width: blank without reading
        {{0xFF, 0xFF}, 16, 12, 8, 3, 1, 0, 0}, // first byte past the last
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " left " << c.left << " right " << c.right);
        const bandjet::LineWindow w{c.data.data(), c.width, c.left, c.right};
        int32_t first = -9, last = -9;
        EXPECT_EQ(ScanWindowExtent(w, c.shift, &first, &last), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
    int32_t first = -9, last = -9;
    EXPECT_EQ(ScanWindowExtent({nullptr, 8, 0, 0}, 3, &first, &last), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

// The wide scans against a plain pixel-by-pixel search, on lines of every length up to 300 bytes
// with ink at every place the 16-, 64- and 128-byte steps can meet, and at every alignment.
TEST(WideScans, SameSpanAsAPlainSearch) {
    OnEveryCpuPath([] {
        for (int32_t bytes = 1; bytes <= 300; ++bytes) {
            for (int32_t offset : {0, 1, 7, 15}) {
                Bytes buffer(static_cast<size_t>(offset + bytes), 0);
                uint8_t* line = buffer.data() + offset;
                // No ink, one inked byte anywhere, and two inked bytes at ends that vary together.
                std::vector<std::pair<int32_t, int32_t>> inks = {{-1, -1}};
                for (int32_t at = 0; at < bytes; ++at) inks.push_back({at, at});
                for (int32_t at = 0; at < bytes / 2; at += 3) inks.push_back({at, bytes - 1 - at / 2});
                for (const auto& [a, b] : inks) {
                    std::fill(line, line + bytes, 0);
                    if (a >= 0) line[a] |= 0x01, line[b] |= 0x80;
                    SCOPED_TRACE(testing::Message() << bytes << " bytes, ink at " << a << " and " << b);

                    const bandjet::LineWindow window{line, static_cast<int16_t>(bytes * 8), 0, 0};
                    int32_t first = -9, last = -9;
                    const int16_t result = ScanWindowExtent(window, 3, &first, &last);
                    EXPECT_EQ(result, a >= 0 ? -2 : 1);
                    EXPECT_EQ(first, a >= 0 ? a : 0);
                    EXPECT_EQ(last, a >= 0 ? b : 0);

                    // The pixel scan at 1 bit: bit 0x01 is a byte's last pixel, 0x80 its first.
                    int16_t start = 0, count = static_cast<int16_t>(bytes * 8);
                    ASSERT_EQ(FindInkedPixels(line, 1, &start, &count), 0);
                    const int32_t firstPixel = a == b ? a * 8 : a * 8 + 7;
                    const int32_t lastPixel = a == b ? a * 8 + 7 : b * 8;
                    EXPECT_EQ(count, a >= 0 ? lastPixel - firstPixel + 1 : 0);
                    EXPECT_EQ(start, a >= 0 ? firstPixel : 0);
                }
            }
        }
    });
}

}  // namespace
}  // namespace bjtest
