// Hand-built streams: cut and corrupted ones with the error and offset each must give, and a few
// valid ones whose pages are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "decode/stream_decoder.h"
#include "stream_bytes.h"

namespace bandjet::decode {
namespace {

const Bytes kK = PlaneSet({'K'});
// Needs four band commands after it, one for each letter, empty ones included. The set takes 5
// frame bytes and 4 letters, so its group starts at 12 + 9 = 21; an inked band of 41 bytes and an
// empty one of 5 then put the next command at 67.
const Bytes kCMYK = PlaneSet({'C', 'M', 'Y', 'K'});

// Offsets: start 0, plane set 12, band 18 (records from 23, line 3's record at 29), skip 59.
const Bytes kValid = kStart + kK + InkedBand() + Skip(3) + InkedBand();

// Works on a copy, so the shared constants stay whole for other cases. A size above the stream's
// length would append zero bytes instead of cutting.
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites one byte in a copy and so moves no later offset. The offset must lie inside the
// stream, as operator[] does not check it.
Bytes Set(Bytes bytes, size_t offset, uint8_t value) {
    bytes[offset] = value;
    return bytes;
}

struct MalformedCase {
    const char* name;
    Bytes stream;
    const char* error;  // as FormatError gives it
    int colorMode = 0;
};

// Names the case when GoogleTest shows the parameter, instead of the record's raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class MalformedStream : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStream, ReportsFirstError) {
    const MalformedCase& c = GetParam();
    DecodeOptions options;
    options.colorMode = c.colorMode;
    const DecodeResult result = DecodeStream(c.stream.data(), c.stream.size(), options);
    ASSERT_TRUE(result.error.has_value()) << c.name;
    EXPECT_EQ(FormatError(*result.error), c.error) << c.name;
}

// Offsets follow from the parts. A frame is ESC, '(', a letter and a two-byte length, low byte
// first, so Set at 3 or 62 changes a length, while 5, 11 and 64 are data. The skip count is high
// byte first: 0x80 at 64 before the 3 at 65 gives 0x8003, or 32771. A cut at 40 leaves 40 - 18 =
// 22 bytes of the band. Missing ink is reported at the group's first band, a broken-off group at
// what interrupted it. In huge_record 255 runs of 128 give 32640 bytes; the 256th, at 24 + 510 =
// 534, passes 32767.
const MalformedCase kMalformed[] = {
    {"empty", {}, "offset 0: empty stream, expected the start commands"},
    {"cut_in_band", Cut(kValid, 40), "offset 18: band command cut short: 22 of its 41 bytes present"},
    {"cut_in_frame", Cut(kValid, 14), "offset 12: command cut short after 2 of its 5 frame bytes"},
    {"cut_in_length", Cut(kValid, 16), "offset 12: plane-set command cut short after 4 of its 5 frame bytes"},
    {"cut_after_first_start", Cut(kValid, 6),
     "offset 6: stream ends after the first start command, expected the second"},
    {"cut_after_plane_set", Cut(kValid, 18),
     "offset 18: stream ends right after a plane-set command, before its band commands"},
    {"unknown_letter", Set(kValid, 14, 'Q'), "offset 14: unknown command letter 0x51 ('Q')"},
    {"no_paren", Set(kValid, 13, 0x29), "offset 13: byte 0x29 after ESC, expected '(' (0x28)"},
    {"stray_byte", Set(kValid, 59, 0x41),
     "offset 59: unexpected byte 0x41, expected ESC (0x1B) or a form feed (0x0C)"},
    {"data_before_start", kK + InkedBand(), "offset 0: plane-set command before the start commands"},
    {"second_start_alone", Bytes(kStart.begin() + 6, kStart.end()) + kK,
     "offset 0: second start command without the first"},
    {"first_start_alone", Bytes(kStart.begin(), kStart.begin() + 6) + kK,
     "offset 6: plane-set command after the first start command, expected the second"},
    {"start_parameter", Set(kValid, 5, 0x02), "offset 5: first start command holds 0x02, expected 0x01"},
    {"lines_per_band", Set(kValid, 11, 0x08),
     "offset 11: second start command gives 8 lines per band, expected 16"},
    {"band_without_band_height", Set(kValid, 11, 0x00),
     "offset 18: band command after start commands that give 0 lines per band"},
    {"start_length", Set(kValid, 3, 0x02), "offset 3: first start command has parameter length 2, expected 1"},
    {"band_before_plane_set", kStart + InkedBand(),
     "offset 12: band command before any plane-set command of its page (in a page-mode job "
     "the plane set carries over)"},
    {"fifteen_records", kStart + kK + Band(Repeat(kBlank, 3) + kInkedRecord + Repeat(kBlank, 11)),
     "offset 18: band command holds 15 line records, expected 16"},
    {"seventeen_records", kStart + kK + Band(Repeat(kBlank, 3) + kInkedRecord + Repeat(kBlank, 13)),
     "offset 18: band command holds 17 line records, expected 16"},
    {"record_past_band", kStart + kK + Band(Repeat(kBlank, 3) + kInkedRecord + Repeat(kBlank, 11) + Bytes{0x00}),
     "offset 57: line record 16 runs past the end of its band command"},
    {"literal_past_band", kStart + kK + Band(Repeat(kBlank, 15) + Bytes{0x00, 0x05, 0x01, 0x02}),
     "offset 53: line record 16 runs past the end of its band command"},
    {"record_start", Set(kValid, 23, 0x05), "offset 23: line record 1 starts with 0x05, expected 0x00"},
    {"end_inside_record", kStart + kK + Band(Repeat(kBlank, 3) + Bytes{0x00, 0xFD, 0x00, 0x80, 0xFE, 0x05, 0x80} + Repeat(kBlank, 12)),
     "offset 33: line record 5 starts with 0xFE, expected 0x00"},
    {"skip_zero", Set(Set(kValid, 64, 0x00), 65, 0x00),
     "offset 64: skip command counts 0 bands, expected 1 to 32767"},
    {"skip_too_far", Set(kValid, 64, 0x80), "offset 64: skip command counts 32771 bands, expected 1 to 32767"},
    {"skip_length", Set(kValid, 62, 0x03), "offset 62: skip command has parameter length 3, expected 2"},
    {"not_a_plane_set", kStart + PlaneSet({'C', 'M', 'K'}),
     "offset 17: plane-set command names C M K, which is not a plane set"},
    {"plane_set_too_long", kStart + PlaneSet({'C', 'M', 'Y', 'k', 0xC3, 0xCD, 0xD9, 0xEB, 'K'}),
     "offset 15: plane-set command has parameter length 9, expected 1 to 8"},
    {"group_cut_by_skip", kStart + kCMYK + InkedBand() + kEmptyBand + Skip(1),
     "offset 67: skip command after 2 of the 4 band commands of plane set C M Y K"},
    {"group_cut_by_end", kStart + kCMYK + InkedBand() + kEmptyBand,
     "offset 67: stream ends after 2 of the 4 band commands of plane set C M Y K"},
    {"group_cut_by_form_feed", kStart + kCMYK + InkedBand() + Bytes{0x0C},
     "offset 62: form feed after 1 of the 4 band commands of plane set C M Y K"},
    {"mixed_colour_modes", kStart + kCMYK + InkedBand() + Repeat(kEmptyBand, 3) + PlaneSet({'C', 'M', 'Y', 'k'}),
     "offset 77: plane set C M Y k does not fit the colour mode of the plane sets before it"},
    {"plane_set_of_other_mode", kStart + kCMYK, "offset 12: plane set C M Y K does not occur in colour mode 1", 1},
    {"repeated_plane_set", kValid + kK, "offset 107: plane-set command repeats plane set K, announced already"},
    {"empty_band_under_k", kStart + kK + kEmptyBand,
     "offset 18: band command without line records under plane set K"},
    {"blank_band", kStart + kK + Band(Repeat(kBlank, 16)), "offset 18: band command holds only blank line records"},
    {"full_set_without_ink", kStart + kCMYK + Repeat(kEmptyBand, 4),
     "offset 21: band without ink in any plane of plane set C M Y K"},
    {"full_set_for_k_only", kStart + kCMYK + Repeat(kEmptyBand, 3) + InkedBand(),
     "offset 21: band with ink only in the K and k planes sent under plane set C M Y K"},
    {"form_feed_twice", kValid + Bytes{0x0C, 0x0C}, "offset 108: form feed before the start commands"},
    {"band_after_form_feed", kValid + Bytes{0x0C} + InkedBand(), "offset 108: band command before the start commands"},
    {"huge_record", kStart + kK + Band(Bytes{0x00} + Repeat({0x81, 0x07}, 256) + Bytes{0x80} + Repeat(kBlank, 15)),
     "offset 534: line record 1 expands to more than 32767 bytes"},
};

// The lambda makes each row's name the end of its test name, so names must be unique and hold only
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Table, MalformedStream, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream read as it grows, in pieces of `step` bytes, each time in a new buffer so bytes the
// decoder kept a pointer to are gone.
struct GrowingStream {
    const Bytes* whole;
    size_t step;
    std::vector<uint8_t> held;
    int calls = 0;
};

// The decoder's callback for more input. It hands over the whole prefix read so far, not just the
// new piece, and returns false when nothing was added. With 107 bytes in steps of 7, call 15 gives
// 105 bytes, call 16 gives 107, and call 17 gives the same 107 with false.
bool MoreOfGrowing(void* context, const uint8_t** data, size_t* size) {
    GrowingStream& grow = *static_cast<GrowingStream*>(context);
    ++grow.calls;
    const size_t next = std::min(grow.whole->size(), grow.held.size() + grow.step);
    const bool more = next > grow.held.size();
    // Built while the old buffer still exists, so it cannot land at the same address; after the
    // swap the old bytes sit in moved and are freed on return.
    std::vector<uint8_t> moved(grow.whole->begin(), grow.whole->begin() + static_cast<ptrdiff_t>(next));
    grow.held.swap(moved);
    *data = grow.held.data();
    *size = grow.held.size();
    return more;
}

// Read in pieces (one byte, a few, or all at once), every stream gives what the whole of it
// gives: the same error at the same offset, commands, pages and bands.
TEST(GrowingStream, DecodesAsTheWholeStream) {
    std::vector<MalformedCase> cases(std::begin(kMalformed), std::end(kMalformed));
    cases.push_back({"valid", kValid, ""});
    cases.push_back({"two_pages", kValid + kValid, ""});
    // Valid in page mode only: the band after the second start commands has no plane set of its
    // own, which a normal job refuses.
    cases.push_back({"strip_with_feeds", kValid + Bytes{0x0C} + kStart + InkedBand() + Bytes{0x0C}, ""});
    for (const MalformedCase& c : cases) {
        // Both modes run over every case, even where a stream is valid in one alone, because only
        // agreement with the whole decode is asked: two_pages decodes in a normal job, while in
        // page mode its second K plane set is refused.
        for (const bool pageMode : {false, true}) {
            DecodeOptions options;
            options.colorMode = c.colorMode;
            options.pageMode = pageMode;
            const DecodeResult whole = DecodeStream(c.stream.data(), c.stream.size(), options);
            // One byte at a time stops the input at every offset inside a command; 7 makes pieces
            // straddle command borders; size + 1 delivers all in the first call and stays above
            // zero for the empty stream.
            for (const size_t step : {size_t{1}, size_t{7}, c.stream.size() + 1}) {
                GrowingStream grow{&c.stream, step, {}};
                options.moreBytes = MoreOfGrowing;
                options.moreContext = &grow;
                const DecodeResult pieces = DecodeStream(nullptr, 0, options);
                options.moreBytes = nullptr;
                const std::string where = std::string(c.name) + (pageMode ? " in page mode" : "") + ", " +
                                          std::to_string(step) + " bytes at a time";
                // Fatal, so that the next lines can dereference pieces.error whenever whole.error
                // is set.
                ASSERT_EQ(pieces.error.has_value(), whole.error.has_value()) << where;
                if (whole.error) {
                    EXPECT_EQ(FormatError(*pieces.error), FormatError(*whole.error)) << where;
                }
                EXPECT_EQ(pieces.commands.size(), whole.commands.size()) << where;
                ASSERT_EQ(pieces.pages.size(), whole.pages.size()) << where;
                for (size_t p = 0; p < whole.pages.size(); ++p) {
                    EXPECT_EQ(pieces.pages[p].endOffset, whole.pages[p].endOffset) << where;
                    EXPECT_EQ(pieces.pages[p].height, whole.pages[p].height) << where;
                    ASSERT_EQ(pieces.pages[p].planes.size(), whole.pages[p].planes.size()) << where;
                    for (size_t q = 0; q < whole.pages[p].planes.size(); ++q) {
                        EXPECT_EQ(pieces.pages[p].planes[q].lines, whole.pages[p].planes[q].lines) << where;
                    }
                }
                // It asked only while the stream lasted, and once more to learn it had ended.
                EXPECT_LE(static_cast<size_t>(grow.calls), c.stream.size() / step + 2) << where;
            }
        }
    }
}

// kValid sends band 0, skips bands 1 to 3 and sends band 4, so the page is 5 bands or 80 lines
// high. With no options given, the decoder settles mode and depth itself and flags both as
// uncertain.
TEST(ValidStream, PlacesBandsAfterSkips) {
    const DecodeResult result = DecodeStream(kValid.data(), kValid.size(), {});
    ASSERT_FALSE(result.error) << FormatError(*result.error);
    EXPECT_EQ(result.colorMode, 2);
    EXPECT_TRUE(result.colorModeAmbiguous);
    EXPECT_TRUE(result.bitsAssumed);
    ASSERT_EQ(result.pages.size(), 1u);
    const DecodedPage& page = result.pages[0];
    EXPECT_EQ(page.height, 5 * kLinesPerBand);
    // No width was given, so it comes from the inked lines: 7 bytes, or 56 pixels at the assumed 1
    // bit per pixel.
    EXPECT_EQ(page.widthBytes, 7u);
    EXPECT_EQ(page.widthPixels, 56);
    EXPECT_EQ(page.stats.bandsSent, 2u);
    EXPECT_EQ(page.stats.bandsSkipped, 3u);
    EXPECT_EQ(page.stats.codedBytes, kValid.size());
    ASSERT_EQ(page.planes.size(), 1u);
    EXPECT_EQ(page.planes[0].stats.inkedLines, 2u);
    const std::vector<uint8_t> inked = {0, 0, 0, 0, 5, 5, 5};
    for (int64_t line = 0; line < page.height; ++line) {
        const bool ink = line == 3 || line == 4 * kLinesPerBand + 3;
        EXPECT_EQ(page.planes[0].lines[line], ink ? inked : std::vector<uint8_t>(7, 0)) << line;
    }
    EXPECT_EQ(result.commands.size(), 6u);
    EXPECT_EQ(result.commands[4].kind, CommandKind::Skip);
    EXPECT_EQ(result.commands[4].offset, 59u);
    EXPECT_EQ(result.commands[5].band, 4);
}

// The same bytes are two pages of a normal job, or one strip in a page-mode job whose second
// start commands were resent by a form feed.
// A page-mode job flushed before any page setup: start commands without a band height, then the
// form feed.
TEST(ValidStream, StartCommandsWithoutBandHeightBeforeAFormFeed) {
    // Byte 11 is the last of the second start command and gives the lines per band. Zero is
    // accepted here because no band command follows; band_without_band_height in the table shows
    // the refusal when one does.
    const Bytes stream = Set(kStart, 11, 0x00) + Bytes{0x0C};
    DecodeOptions options;
    options.pageMode = true;
    const DecodeResult result = DecodeStream(stream.data(), stream.size(), options);
    ASSERT_FALSE(result.error) << FormatError(*result.error);
    ASSERT_EQ(result.pages.size(), 1u);
    EXPECT_TRUE(result.pages[0].endsWithFormFeed);
}

// What differs is the meaning of the start commands at 59: a new page in a normal job, a continued
// strip in page mode. The first stream resends its plane set after them, at 59 + 12 = 71; the
// second leaves it out.
TEST(ValidStream, StartCommandsEndAPageOnlyInNormalJobs) {
    const Bytes stream = kStart + kK + InkedBand() + kStart + kK + InkedBand();
    const DecodeResult normal = DecodeStream(stream.data(), stream.size(), {});
    ASSERT_FALSE(normal.error);
    ASSERT_EQ(normal.pages.size(), 2u);
    EXPECT_EQ(normal.pages[1].offset, 59u);
    EXPECT_EQ(normal.pages[1].height, kLinesPerBand);

    DecodeOptions options;
    options.pageMode = true;
    const DecodeResult strip = DecodeStream(stream.data(), stream.size(), options);
    // The plane set stays announced across a page-mode form feed, so resending it is an error.
    ASSERT_TRUE(strip.error);
    EXPECT_EQ(FormatError(*strip.error), "offset 71: plane-set command repeats plane set K, announced already");

    const Bytes feed = kStart + kK + InkedBand() + kStart + InkedBand();
    const DecodeResult good = DecodeStream(feed.data(), feed.size(), options);
    ASSERT_FALSE(good.error) << FormatError(*good.error);
    ASSERT_EQ(good.pages.size(), 1u);
    // Both bands land on one page of 32 lines, so the second band's inked line is 16 + 3 = 19;
    // byte 4 is the first of its bytes with ink.
    EXPECT_EQ(good.pages[0].height, 2 * kLinesPerBand);
    EXPECT_EQ(good.pages[0].feedOffsets, std::vector<size_t>{59});
    EXPECT_EQ(good.pages[0].planes[0].lines[kLinesPerBand + 3][4], 5);
}

// The mode is taken from the sets seen in the whole stream. k alone fits modes 1 and 4 and is
// reported as 1 with the ambiguous flag; K and k together leave just 4. The page gets the planes
// of its mode, sent or not, so k alone still gives 4. Start commands alone give one page with no
// planes and mode 0.
TEST(ValidStream, ColourModeFollowsThePlaneSets) {
    struct Case {
        Bytes stream;
        int colorMode;
        bool ambiguous;
        size_t planes;
    };
    const Bytes k = PlaneSet({'k'});
    const Case cases[] = {
        {kStart + k + InkedBand(), 1, true, 4},
        {kStart + kK + InkedBand() + k + InkedBand(), 4, false, 5},
        {kStart + kCMYK + InkedBand() + Repeat(kEmptyBand, 2) + InkedBand(), 3, false, 4},
        {kStart + PlaneSet({'C', 'M', 'Y', 'k', 0xC3, 0xCD, 0xD9, 0xEB}) + InkedBand() + Repeat(kEmptyBand, 7),
         5, false, 8},
        {kStart, 0, false, 0},
    };
    for (const Case& c : cases) {
        const DecodeResult result = DecodeStream(c.stream.data(), c.stream.size(), {});
        ASSERT_FALSE(result.error) << FormatError(*result.error);
        EXPECT_EQ(result.colorMode, c.colorMode);
        EXPECT_EQ(result.colorModeAmbiguous, c.ambiguous);
        ASSERT_EQ(result.pages.size(), 1u);
        EXPECT_EQ(result.pages[0].planes.size(), c.planes);
    }
}

TEST(ValidStream, GivenWidthBoundsTheLines) {
    DecodeOptions options;
    options.width = 48;  // 6 bytes at 1 bit per pixel; line 3 reaches byte 6
    DecodeResult result = DecodeStream(kValid.data(), kValid.size(), options);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(FormatError(*result.error),
              "offset 18: band command holds a line of 7 bytes, longer than the 6 bytes of a "
              "48-pixel line at 1 bits per pixel");
    // A given width is a limit and also replaces the width found from the data: 100 pixels take
    // 12.5 bytes, rounded up to 13, though the lines hold 7.
    options.width = 100;
    result = DecodeStream(kValid.data(), kValid.size(), options);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.pages[0].widthBytes, 13u);
}

}  // namespace
}  // namespace bandjet::decode

namespace bandjet::decode {
namespace {

// What the decoder collects is held against its memory budget as it grows: 20000 pages of three
// commands each (13 bytes a page) take megabytes of page and command records (each page took 8 KiB,
// so a stream of 260 KB held 160 MB), and a page of 30000 lines takes megabytes rebuilt. Within a budget both decode; past it the stream is
// refused at the command or the page that passes it, the need and the budget in the message.
TEST(DecoderMemory, WhatItCollectsStaysWithinItsBudget) {
    const Bytes manyPages = Repeat(kStart + Bytes{0x0C}, 20000);
    // 1874 skipped bands and one sent make 1875 * 16 = 30000 lines, and the inked line makes them
    // 7 bytes wide. The raw bytes, 30000 * 7 * 4 planes = 840000, would fit in 1 MiB, so the
    // refusal depends on the cost of keeping each line as its own vector being counted too.
    const Bytes tallPage = kStart + Skip(1874) + PlaneSet({'k'}) + InkedBand();
    const struct {
        const char* name;
        const Bytes* stream;
        // False checks and counts the page without keeping its lines, which is why the same tall
        // page passes at 1 MiB.
        bool reconstruct;
        // In bytes; 0 sets no limit.
        uint64_t budget;
        const char* refusal;  // the start of the message, or null when it decodes
    } cases[] = {
        {"many pages, no budget", &manyPages, false, 0, nullptr},
        {"many pages, a budget of 64 MiB", &manyPages, false, uint64_t{64} << 20, nullptr},
        {"many pages, a budget of 1 MiB", &manyPages, false, uint64_t{1} << 20, "checking the stream takes more than the memory budget of 1 MiB by this command ("},
        {"a tall page counted in 1 MiB", &tallPage, false, uint64_t{1} << 20, nullptr},
        {"a tall page rebuilt in 1 MiB", &tallPage, true, uint64_t{1} << 20, "rebuilding page 1 (30000 lines of 7 bytes in 4 planes) needs "},
    };
    for (const auto& c : cases) {
        DecodeOptions options;
        options.reconstruct = c.reconstruct;
        options.maxMemory = c.budget;
        options.colorMode = 1;
        options.bitsPerPixel = 4;
        const DecodeResult result = DecodeStream(c.stream->data(), c.stream->size(), options);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(result.error) << c.name << ": " << FormatError(*result.error);
            continue;
        }
        ASSERT_TRUE(result.error) << c.name;
        // rfind from position 0 can match only at the start, so this is a prefix test; the sizes
        // that follow in the message are left open.
        EXPECT_EQ(result.error->message.rfind(c.refusal, 0), 0u) << c.name << ": " << result.error->message;
        EXPECT_NE(result.error->message.find("more than the memory budget of 1 MiB"), std::string::npos)
            << c.name << ": " << result.error->message;
        EXPECT_TRUE(result.error->overBudget) << c.name;
    }
}

// A band sink gets every band as soon as it is complete, in order, each plane's lines laid out at
// the given width, zero where a plane sent nothing; the lines are those of the page rebuilt.
TEST(DecoderMemory, ABandSinkGetsTheRebuiltLinesBandByBand) {
    // Band 0 comes as a full set with ink in C and Y, bands 1 and 2 are skipped, and band 3 sends
    // k alone. That covers both kinds of silent plane: an empty band command in a group and a
    // plane missing from the set.
    const Bytes stream = kStart + PlaneSet({'C', 'M', 'Y', 'k'}) + InkedBand() + kEmptyBand + InkedBand() + kEmptyBand +
                         Skip(2) + PlaneSet({'k'}) + InkedBand();
    DecodeOptions options;
    options.colorMode = 1;
    options.bitsPerPixel = 4;
    // 16 pixels at 4 bits are 8 bytes, one more than the inked lines hold, so the filling with
    // zeros is tested too.
    options.width = 16;
    const DecodeResult whole = DecodeStream(stream.data(), stream.size(), options);
    ASSERT_FALSE(whole.error) << FormatError(*whole.error);
    struct Seen {
        std::vector<int64_t> bands;
        std::vector<std::vector<uint8_t>> planes[4];
    } seen;
    // Copies the lines out, since the comparison comes after the decode has ended, and stops at 4
    // planes, the size of the array in Seen.
    options.bandSink = [](void* context, const PageBand& band) {
        auto& s = *static_cast<Seen*>(context);
        s.bands.push_back(band.band);
        for (int p = 0; p < band.planeCount && p < 4; ++p) {
            for (int l = 0; l < kLinesPerBand; ++l) {
                const uint8_t* line = band.planes[p] + band.widthBytes * static_cast<size_t>(l);
                s.planes[p].emplace_back(line, line + band.widthBytes);
            }
        }
    };
    options.sinkContext = &seen;
    const DecodeResult streamed = DecodeStream(stream.data(), stream.size(), options);
    ASSERT_FALSE(streamed.error) << FormatError(*streamed.error);
    // Skipped bands are not handed to the sink, so only 0 and 3 arrive.
    EXPECT_EQ(seen.bands, (std::vector<int64_t>{0, 3}));
    ASSERT_EQ(streamed.pages.size(), 1u);
    EXPECT_TRUE(streamed.pages[0].planes[0].lines.empty());  // not rebuilt as well
    for (int p = 0; p < 4; ++p) {
        std::vector<std::vector<uint8_t>> expected;
        for (int64_t band : seen.bands) {
            for (int l = 0; l < kLinesPerBand; ++l) expected.push_back(whole.pages[0].planes[p].lines[band * kLinesPerBand + l]);
        }
        EXPECT_EQ(seen.planes[p], expected) << "plane " << p;
    }
}

}  // namespace
}  // namespace bandjet::decode
