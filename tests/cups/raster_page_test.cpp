// The raster side of the filter without libcups: page headers checked before anything is
// allocated, raster values unpacked into the module's planes at their place on the sheet, the
// PPD's choices to print modes, and the PPD's options against the tables they stand for.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "print/raster_packing.h"
#include "raster/mode_choice.h"
#include "raster/raster_page.h"

namespace bandjet::cups {
namespace {

// Page headers are built by hand and sent along the filter's own path: PlanPage turns a header and
// a print mode into a layout, PrepareRows sets up scratch space from it, and SplitLine and
// SendRasterRow hand lines to a line job. Results are read back from the job's record of handed
// planes and, in one test, its stream copy, after EndLineJob. Rows are checked against bytes
// worked out by hand or against the same pixels sent another way. The last two tests check mode
// choice and the PPD text and run no job.
PageDescription Page(uint32_t space, uint32_t order, uint32_t bits, uint32_t width, uint32_t height) {
    PageDescription page;
    page.colorSpace = space;
    page.colorOrder = order;
    page.bitsPerColor = bits;
    const int channels = ChannelsOf(space);
    // A chunked pixel holds all its channels, while banded and planar count one channel: one-bit
    // CMYK is 4 bits chunked and 1 bit otherwise.
    page.bitsPerPixel = order == kOrderChunked ? bits * static_cast<uint32_t>(channels) : bits;
    const uint32_t channelBytes = (width * bits + 7) / 8;
    // Chunked lines round up to a byte once, banded lines once per channel, and a planar line is
    // one channel. One-bit CMYK 11 pixels wide takes (44 + 7) / 8 = 6 bytes chunked, 4 * 2 = 8
    // banded and 2 planar.
    page.bytesPerLine = order == kOrderChunked   ? (width * page.bitsPerPixel + 7) / 8
                        : order == kOrderBanded ? channelBytes * static_cast<uint32_t>(channels)
                                                 : channelBytes;
    page.width = width;
    page.height = height;
    // Tests that check where a margin lands lower this to 72, so that one point is one pixel.
    page.resolutionX = page.resolutionY = 300;
    return page;
}

print::PrintMode Mode(int32_t index) {
    print::PrintMode mode;
    // EXPECT, because gtest's ASSERT macros need a function returning void; an unknown index fails
    // the test but still returns a mode.
    EXPECT_TRUE(print::DescribeMode(index, &mode));
    return mode;
}

// Each case spoils one property of a page and names the words its refusal must contain, so a page
// refused for some other reason fails too.
TEST(PlanPage, RefusesHeadersOutsideTheLimits) {
    struct Case {
        const char* name;
        PageDescription page;
        const char* says;
    };
    PageDescription wideLine = Page(kSpaceK, kOrderChunked, 8, 100, 10);
    wideLine.bytesPerLine = 7;
    // Four chunked channels of 8 bits make 32 bits a pixel, so 24 contradicts the rest of the
    // header.
    PageDescription badPixel = Page(kSpaceCmyk, kOrderChunked, 8, 100, 10);
    badPixel.bitsPerPixel = 24;
    // One axis alone is zero, so checking the horizontal resolution is not enough.
    PageDescription noResolution = Page(kSpaceK, kOrderChunked, 8, 100, 10);
    noResolution.resolutionY = 0;
    PageDescription farMargin = Page(kSpaceK, kOrderChunked, 8, 100, 10);
    farMargin.topMargin = 4000000;
    // The size cases meet different limits: 40000 pixels is too wide for a line, while 30000 x
    // 1000000 is refused for its 30 thousand million pixels, a count that does not fit in 32 bits.
    // The planar page would need 15000 * 2 * 4 * 10000 bytes, 1.2 thousand million, and its
    // channels arrive one after another, hence the advice to print it chunked.
    const Case cases[] = {
        {"colour space", Page(99, kOrderChunked, 8, 100, 10), "colour space 99"},
        {"three bits", Page(kSpaceK, kOrderChunked, 3, 100, 10), "bits per colour 3"},
        {"zero bits", Page(kSpaceK, kOrderChunked, 0, 100, 10), "bits per colour 0"},
        {"order", Page(kSpaceK, 3, 8, 100, 10), "colour order 3"},
        {"no width", Page(kSpaceK, kOrderChunked, 8, 0, 10), "0 x 10"},
        {"millions wide", Page(kSpaceK, kOrderChunked, 8, 5000000, 10), "5000000 x 10"},
        {"too wide for a line", Page(kSpaceK, kOrderChunked, 8, 40000, 10), "a line holds at most"},
        {"too many pixels", Page(kSpaceK, kOrderChunked, 8, 30000, 1000000), "more than the"},
        {"bytes per line", wideLine, "bytes per line 7"},
        {"bits per pixel", badPixel, "bits per pixel 24"},
        {"resolution", noResolution, "resolution 300 x 0"},
        {"planar page too large", Page(kSpaceCmyk, kOrderPlanar, 16, 15000, 10000), "print it chunked"},
        {"margin", farMargin, "margins"},
    };
    for (const Case& c : cases) {
        RasterLayout layout;
        const std::string error = PlanPage(c.page, Mode(0), 3, &layout);
        // An accepted page gives an empty error and fails both checks. The second is a prefix
        // test: the text must begin with the page number passed to PlanPage, here 3.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.rfind("page 3", 0), 0u) << c.name << ": " << error;
    }
}

TEST(PlanPage, PassesValuesThroughOnlyWhereTheyAreTheModesLevels) {
    struct Case {
        uint32_t space, bits;
        int32_t mode;
        bool passThrough;
    };
    // A matching depth is not enough. One-bit W has its set bit for paper where K has it for ink,
    // and one-bit K has a single channel for the four planes of mode 0, so both must be converted.
    const Case cases[] = {
        {kSpaceCmyk, 1, 0, true},    {kSpaceCmyk, 1, 24, true},  {kSpaceK, 1, 20, true},
        {kSpaceCmyk, 2, 1, false},   {kSpaceCmyk, 8, 0, false},  {kSpaceK, 1, 0, false},
        {kSpaceW, 1, 20, false},     {kSpaceCmyk, 1, 97, false}, {kSpaceRgb, 8, 2, false},
    };
    for (const Case& c : cases) {
        RasterLayout layout;
        ASSERT_EQ(PlanPage(Page(c.space, kOrderChunked, c.bits, 64, 4), Mode(c.mode), 1, &layout), "");
        EXPECT_EQ(layout.passThrough, c.passThrough) << "space " << c.space << ", " << c.bits << " bits, mode " << c.mode;
    }
}

// One row through a job; returns the packed planes the module got.
std::vector<std::vector<uint8_t>> SendRow(const PageDescription& page, int32_t modeIndex, const uint8_t* line) {
    const print::PrintMode mode = Mode(modeIndex);
    RasterLayout layout;
    EXPECT_EQ(PlanPage(page, mode, 1, &layout), "");
    print::LineJob job;
    print::JobRecord record;
    print::JobOptions options;
    options.mode = mode;
    // The bytes written are thrown away; what the module received is read from the record.
    std::FILE* sink = std::fopen("/dev/null", "wb");
    EXPECT_EQ(print::StartLineJob(job, options, layout.lineWidth, sink, &record), "");
    EXPECT_EQ(print::StartLinePage(job, layout.lineWidth, layout.pageHeight), "");
    // The top margin goes out as blank rows first, which puts the raster's row at index topLines
    // of each handed plane.
    EXPECT_EQ(print::SendBlankRows(job, layout.topLines), "");
    RowScratch scratch;
    PrepareRows(layout, mode, scratch);
    // Channels the raster does not have stay null.
    const uint8_t* lines[4] = {};
    // A planar row is several reads in the filter; here the caller lays them end to end, so
    // channel c starts c lines in. Chunked and banded rows are one line, which SplitLine divides.
    if (page.colorOrder == kOrderPlanar) {
        for (int c = 0; c < layout.channels; ++c) lines[c] = line + static_cast<size_t>(page.bytesPerLine) * c;
    } else {
        SplitLine(layout, line, lines);
    }
    EXPECT_EQ(SendRasterRow(job, layout, lines, scratch), "");
    EXPECT_EQ(print::EndLineJob(job), "");
    std::fclose(sink);
    std::vector<std::vector<uint8_t>> planes;
    // The record is read after EndLineJob; at() throws if no page was recorded, instead of reading
    // past the vector.
    const print::HandedPage& handed = record.pages.at(0);
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const auto bytes = static_cast<size_t>(handed.bytesPerLine[p]);
        const uint8_t* row = handed.planes[p].data() + bytes * static_cast<size_t>(layout.topLines);
        planes.emplace_back(row, row + bytes);
    }
    return planes;
}

TEST(SendRasterRow, UnpacksEveryOrderIntoThePlanesAtTheRastersPlace) {
    // Eight pixels of CMYK at one bit: pixel x carries C when x is 0 or 4, M at 1, Y at 2, K at 3
    // and 7. Chunked, four bits a pixel; banded and planar, one byte a channel.
    const uint8_t chunked[4] = {0x84, 0x21, 0x80, 0x01};
    // The same four bytes serve both orders: one banded line of four channel bytes, or four planar
    // lines of one byte.
    const uint8_t separate[4] = {0x88, 0x40, 0x20, 0x11};
    PageDescription page = Page(kSpaceCmyk, kOrderChunked, 1, 8, 2);
    page.resolutionX = page.resolutionY = 72;
    page.leftMargin = 8;  // eight blank pixels: the first byte of every plane
    page.topMargin = 3;
    // The left margin is a whole byte, so the channel bytes appear unshifted behind a zero. C at
    // pixels 0 and 4 is 1000 1000, which is 0x88.
    const std::vector<std::vector<uint8_t>> expected = {{0, 0x88}, {0, 0x40}, {0, 0x20}, {0, 0x11}};
    EXPECT_EQ(SendRow(page, 0, chunked), expected);
    for (uint32_t order : {kOrderBanded, kOrderPlanar}) {
        PageDescription other = Page(kSpaceCmyk, order, 1, 8, 2);
        other.resolutionX = other.resolutionY = 72;
        other.leftMargin = 8;
        other.topMargin = 3;
        EXPECT_EQ(SendRow(other, 0, separate), expected) << "order " << order;
    }
}

// Chunked one-bit CMYK is split into its channels four line bytes at a time; a width whose line
// ends inside such a group has its last channel bytes made from the bytes there are.
TEST(SendRasterRow, SplitsChunkedOneBitCmykOfAnyWidthAsBandedOrderGivesIt) {
    // Four line bytes are eight pixels, so 8 and 64 end on a group. The others stop inside one: 11
    // pixels take 6 bytes, one full group and two bytes more.
    for (const uint32_t width : {1u, 3u, 8u, 11u, 21u, 64u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::vector<uint8_t> chunked((width + 1) / 2, 0);
        std::vector<uint8_t> banded(4 * ((width + 7) / 8), 0);
        const size_t bandBytes = (width + 7) / 8;
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < 4; ++c) {
                // A fixed pattern that differs between channels, so swapped channels show up.
                // Pixel 0 gives 0, 3, 1 and 4 for its four channels, so C and Y get ink there.
                if ((x * 7 + c * 3 + x / 3) % 5 >= 2) continue;
                // Each pixel is half a byte with C in its top bit. Pixel 9's M is byte 4, mask
                // 0x80 >> 5 = 0x04; in the banded line of width 11 it is byte 2 * 1 + 1 = 3, mask
                // 0x40.
                chunked[x / 2] = static_cast<uint8_t>(chunked[x / 2] | (0x80u >> (4 * (x % 2) + c)));
                banded[bandBytes * c + x / 8] = static_cast<uint8_t>(banded[bandBytes * c + x / 8] | (0x80u >> (x % 8)));
            }
        }
        PageDescription page = Page(kSpaceCmyk, kOrderChunked, 1, width, 2);
        PageDescription other = Page(kSpaceCmyk, kOrderBanded, 1, width, 2);
        for (PageDescription* p : {&page, &other}) p->resolutionX = p->resolutionY = 72;
        // This shows that the two orders agree; the test above fixes the actual bytes.
        EXPECT_EQ(SendRow(page, 0, chunked.data()), SendRow(other, 0, banded.data()));
    }
}

TEST(SendRasterRow, ScalesDeeperValuesAndReadsKAsInk) {
    // K at two bits: 0 none, 3 full. W at sixteen bits: 65535 paper, 0 full black.
    const uint8_t k2[1] = {0x3C};  // pixels 0, 3, 3, 0
    // None and full leave the halftoning no choice, so the result is exact: pixels 1 and 2 inked
    // give 0110 0000.
    EXPECT_EQ(SendRow(Page(kSpaceK, kOrderChunked, 2, 4, 1), 20, k2), std::vector<std::vector<uint8_t>>{{0x60}});
    // Both values have two equal bytes, so the machine's byte order does not matter.
    uint16_t w16[4] = {65535, 0, 0, 65535};
    EXPECT_EQ(SendRow(Page(kSpaceW, kOrderChunked, 16, 4, 1), 20, reinterpret_cast<const uint8_t*>(w16)),
              std::vector<std::vector<uint8_t>>{{0x60}});
    // RGB below eight bits comes padded to four values a pixel, the unused one first (0RGB).
    PageDescription rgb = Page(kSpaceRgb, kOrderChunked, 1, 2, 1);
    // Page would count three bits a pixel for RGB; the padded form has four, so two pixels fill
    // the byte.
    rgb.bitsPerPixel = 4;
    rgb.bytesPerLine = 1;
    // 0000 is black and 1111 white, so the black plane gets its first pixel alone.
    const uint8_t blackThenWhite[1] = {0x0F};
    EXPECT_EQ(SendRow(rgb, 20, blackThenWhite), std::vector<std::vector<uint8_t>>{{0x80}});
    const std::vector<std::vector<uint8_t>> noInk{{0x00}, {0x00}, {0x00}, {0x00}};
    const uint8_t whiteWithPadUnset[1] = {0x77};  // 0111 0111: white, white
    EXPECT_EQ(SendRow(rgb, 0, whiteWithPadUnset), noInk);
    // Without the pad bit the pixels are 001, blue, and 011, cyan. Blue needs C and M, cyan just
    // C, so C is 1100 0000 and M 1000 0000. Taking the pad bit for red would turn the first pixel
    // red.
    const uint8_t blueThenCyan[1] = {0x93};  // 1001 0011: the pad bit is set in the first pixel
    EXPECT_EQ(SendRow(rgb, 0, blueThenCyan), (std::vector<std::vector<uint8_t>>{{0xC0}, {0x80}, {0x00}, {0x00}}));
}

// The stream and the handed planes of a job that gets its rows from fill, one call a row.
struct RowJob {
    std::vector<uint8_t> stream;
    // Whole planes of the page, every row included, unlike the single row SendRow returns.
    std::vector<std::vector<uint8_t>> planes;
};

// Two ways of sending the same rows differ in fill alone, so any difference in the results comes
// from there. The error text fill returns must be empty for each row.
template <typename Fill>
RowJob RunRows(const print::PrintMode& mode, int32_t lineWidth, int32_t rows, Fill fill) {
    print::LineJob job;
    print::JobRecord record;
    print::JobOptions options;
    options.mode = mode;
    RowJob result;
    // The job appends through this pointer, so result has to outlive the job's last call.
    options.streamCopy = &result.stream;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    EXPECT_EQ(print::StartLineJob(job, options, lineWidth, sink, &record), "");
    EXPECT_EQ(print::StartLinePage(job, lineWidth, rows), "");
    for (int32_t y = 0; y < rows; ++y) EXPECT_EQ(fill(job, y), "") << "row " << y;
    EXPECT_EQ(print::EndLineJob(job), "");
    std::fclose(sink);
    for (int p = 0; p < mode.sourcePlanes; ++p) result.planes.push_back(record.pages.at(0).planes[p]);
    return result;
}

TEST(SendRasterRow, HandsOneBitRasterAtTheModesLevelsOverAsItsBytes) {
    // Random raster bytes, their pad bits past the width set as well, at every bit offset of a
    // byte: the bytes the module gets are those of the values unpacked and sent as level rows.
    struct Case {
        uint32_t space, order;
        int32_t mode;
    };
    const Case cases[] = {{kSpaceK, kOrderChunked, 20}, {kSpaceCmyk, kOrderBanded, 0},
                          {kSpaceCmyk, kOrderPlanar, 24}, {kSpaceCmyk, kOrderChunked, 0}};
    const int32_t rows = 6;
    // A fixed start repeats the same bytes on every run. The unsigned arithmetic wraps by
    // definition, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        for (uint32_t width : {1u, 7u, 8u, 9u, 63u, 100u}) {
            // Margins 0 to 7 cover every bit offset; 8 and 9 add a whole blank byte in front.
            for (uint32_t margin = 0; margin < 10; ++margin) {
                PageDescription page = Page(c.space, c.order, 1, width, rows);
                page.resolutionX = page.resolutionY = 72;
                page.leftMargin = margin;  // one pixel a point
                const print::PrintMode mode = Mode(c.mode);
                RasterLayout layout;
                ASSERT_EQ(PlanPage(page, mode, 1, &layout), "");
                // Without this the comparison could pass while the direct path was never taken.
                ASSERT_TRUE(layout.passThrough);
                // A planar row keeps one line per channel, end to end in one vector; the other
                // orders keep a single line.
                const size_t reads = page.colorOrder == kOrderPlanar ? static_cast<size_t>(layout.channels) : 1;
                std::vector<std::vector<uint8_t>> raster(rows, std::vector<uint8_t>(page.bytesPerLine * reads));
                for (auto& line : raster) {
                    for (auto& byte : line) {
                        seed = seed * 1664525u + 1013904223u;
                        // Every fourth line blank, so rows without ink are left out alike.
                        byte = (&line - raster.data()) % 4 == 3 ? 0 : static_cast<uint8_t>(seed >> 24);
                    }
                }
                const auto linesOf = [&](int32_t y, const uint8_t* lines[4]) {
                    const uint8_t* line = raster[static_cast<size_t>(y)].data();
                    if (page.colorOrder == kOrderPlanar) {
                        for (int ch = 0; ch < layout.channels; ++ch) lines[ch] = line + page.bytesPerLine * static_cast<size_t>(ch);
                    } else {
                        SplitLine(layout, line, lines);
                    }
                };
                // Prepared once for the layout and reused for every row, as one page needs.
                RowScratch scratch;
                PrepareRows(layout, mode, scratch);
                const RowJob got = RunRows(mode, layout.lineWidth, rows, [&](print::LineJob& job, int32_t y) {
                    const uint8_t* lines[4] = {};
                    linesOf(y, lines);
                    return SendRasterRow(job, layout, lines, scratch);
                });
                // The reference unpacks each bit by hand to one byte a pixel and lets SendLevelRow
                // do the packing.
                const RowJob want = RunRows(mode, layout.lineWidth, rows, [&](print::LineJob& job, int32_t y) {
                    const uint8_t* lines[4] = {};
                    linesOf(y, lines);
                    // Zeros cover the margin and whatever lies right of the raster. Pad bits are
                    // never copied, because x stops at width, so stray ones in the direct path
                    // show up as a difference.
                    std::vector<std::vector<uint8_t>> levels(4, std::vector<uint8_t>(layout.lineWidth, 0));
                    const uint8_t* rowsOf[print::kMaxSourcePlanes] = {};
                    for (int ch = 0; ch < layout.channels; ++ch) {
                        for (uint32_t x = 0; x < width; ++x) {
                            // For chunked CMYK, pixel 5 of channel 2 is bit 5 * 4 + 2 = 22: byte
                            // 2, shifted right by 7 - 6 = 1. With K's single channel the formula
                            // gives x itself.
                            const uint32_t bit = c.order == kOrderChunked ? x * static_cast<uint32_t>(layout.channels) + ch : x;
                            const uint8_t* from = c.order == kOrderChunked ? lines[0] : lines[ch];
                            levels[static_cast<size_t>(ch)][margin + x] = static_cast<uint8_t>((from[bit / 8] >> (7 - bit % 8)) & 1);
                        }
                        rowsOf[ch] = levels[static_cast<size_t>(ch)].data();
                    }
                    return print::SendLevelRow(job, rowsOf);
                });
                const std::string where = "space " + std::to_string(c.space) + ", order " + std::to_string(c.order) +
                                          ", width " + std::to_string(width) + ", margin " + std::to_string(margin);
                // Planes come first, since a difference there points at unpacking or shifting;
                // ASSERT stops at the first failing combination of the 240.
                ASSERT_EQ(got.planes, want.planes) << where;
                ASSERT_EQ(got.stream, want.stream) << where;
            }
        }
    }
}

TEST(ChooseMode, ChoicesSelectTheirModes) {
    struct Case {
        ModeChoices choices;
        uint32_t pageSpace, pageBits;
        int32_t index;  // -1: refused
        const char* says;
    };
    // A mode number overrides model and quality, as 98 does, while an empty one or Auto leaves the
    // choice to them. With all three empty, the page's own colour space and depth decide: one-bit
    // K gives 92, the same as Gray1 at Normal.
    const Case cases[] = {
        {{"CMYK1", "Draft", ""}, kSpaceCmyk, 1, 0, ""},
        {{"CMYK2", "Normal", "Auto"}, kSpaceCmyk, 8, 73, ""},
        {{"CMYK", "High", ""}, kSpaceCmyk, 8, 146, ""},
        {{"Gray1", "Normal", ""}, kSpaceK, 1, 92, ""},
        {{"Gray", "Draft", ""}, kSpaceK, 8, 22, ""},
        {{"Colour8", "Normal", ""}, kSpaceCmyk, 8, 1947, ""},
        {{"Colour8", "High", ""}, kSpaceCmyk, 8, 1983, ""},
        {{"CMYK", "Normal", "98"}, kSpaceCmyk, 8, 98, ""},
        {{"", "", ""}, kSpaceK, 1, 92, ""},        // no PPD: black only at the raster's depth
        {{"", "", ""}, kSpaceSRgb, 8, 74, ""},
        {{"CMYK", "Normal", "3"}, kSpaceCmyk, 8, -1, "nearest supported: "},
        {{"CMYK", "Normal", "5000"}, kSpaceCmyk, 8, -1, "5000"},
        {{"Sepia", "Normal", ""}, kSpaceCmyk, 8, -1, "colour model Sepia"},
        {{"CMYK", "Best", ""}, kSpaceCmyk, 8, -1, "print quality Best"},
    };
    for (const Case& c : cases) {
        int32_t index = -1;
        print::PrintMode mode;
        const std::string error =
            ChooseMode(c.choices, Page(c.pageSpace, kOrderChunked, c.pageBits, 8, 1), &index, &mode);
        const std::string name = c.choices.colorModel + "/" + c.choices.quality + "/" + c.choices.modeIndex;
        // For a refusal just the message is checked, not what index or mode hold afterwards.
        if (c.index >= 0) {
            EXPECT_EQ(error, "") << name;
            EXPECT_EQ(index, c.index) << name;
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << name << ": " << error;
        }
    }
}

TEST(Ppd, OffersEverySupportedModeAndTheColourModelsOfTheTable) {
    std::ifstream file(BANDJET_PPD);
    ASSERT_TRUE(file) << BANDJET_PPD;
    std::set<int32_t> indexes;
    std::set<std::string> models;
    // Digits are required before the slash, so a choice that is a word is not collected.
    const std::regex modeLine(R"(^\*BandjetMode (\d+)/)");
    // The colour order must be 0, chunked. A model line of any other shape does not match and is
    // noticed through the count of models at the end.
    const std::regex modelLine(R"(^\*ColorModel (\w+)/[^:]*: "<</cupsColorSpace (\d+)/cupsColorOrder 0/cupsBitsPerColor (\d+)>>setpagedevice")");
    for (std::string line; std::getline(file, line);) {
        std::smatch match;
        if (std::regex_search(line, match, modeLine)) indexes.insert(std::stoi(match[1]));
        if (std::regex_search(line, match, modelLine)) {
            models.insert(match[1]);
            bool found = false;
            for (const print::ColourModel& model : print::kColourModels) {
                if (match[1] != model.name) continue;
                found = true;
                // The PPD's numbers must be those of the table row with the same name, as the
                // filter derives its colour space from that row.
                EXPECT_EQ(std::stoul(match[2]), RasterSpaceOf(model)) << model.name;
                EXPECT_EQ(std::stoi(match[3]), model.bitsPerColor) << model.name;
            }
            // Ghostscript's own 1-bit halftoning takes longer than rendering 8 bits and
            // halftoning them in the filter, so every model asks for 8 bits.
            EXPECT_EQ(match[3], "8") << line;
            EXPECT_TRUE(found) << line;
        }
    }
    const std::vector<int32_t> supported = print::SupportedModeIndexes();
    // Comparing sets works both ways: a supported mode the PPD lacks and a PPD mode the library
    // does not support both fail.
    EXPECT_EQ(indexes, std::set<int32_t>(supported.begin(), supported.end()));
    // Each collected name was found in the table, so equal counts mean that no model of the table
    // is left out.
    EXPECT_EQ(models.size(), std::size(print::kColourModels));
}

}  // namespace
}  // namespace bandjet::cups
