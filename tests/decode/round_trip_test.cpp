// Random pages through the module and back through the decoder, for every print mode: the
// decoded planes must be the caller's lines masked to their windows (split into level codes in
// colour mode 5), placed where the bands were sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "decode/stream_decoder.h"
#include "module_job.h"
#include "modes/mode_table.h"

namespace bandjet::testing {
namespace {

using decode::kLinesPerBand;
using Line = std::vector<uint8_t>;

// What the test needs to know of a mode. Depth may differ between source planes, while the output
// planes share one depth. In colour mode 5 output plane k comes from the source plane named in
// kLevelSplits[k]; in other modes it comes from source plane k.
struct ModeShape {
    int colorMode;
    int sourcePlanes;
    int planes;
    int sourceBits[OutputMaxSourcePlanes];
    int outputBits;
};

// Fills sourceBits for the mode's own source planes; the remaining entries stay 0.
ModeShape ShapeOf(const ModeEntry& entry) {
    ModeShape shape{};
    shape.colorMode = entry.colorMode();
    shape.sourcePlanes = SourcePlaneCount(entry);
    shape.planes = StreamPlaneCount(entry);
    for (int p = 0; p < shape.sourcePlanes; ++p) shape.sourceBits[p] = PlaneBitsPerPixel(entry, p);
    shape.outputBits = StreamBitsPerPixel(entry);
    return shape;
}

// Mode indices in ascending order, leaving out those for which SupportedModeEntry gives null.
std::vector<int32_t> SupportedModes() {
    std::vector<int32_t> modes;
    for (int32_t i = 0; i < kModeCount; ++i) {
        if (SupportedModeEntry(i) != nullptr) modes.push_back(i);
    }
    return modes;
}

// Reads pixel x of a packed line whose leftmost pixel sits in the high bits; bits must divide 8.
// At 2 bits, pixel 5 is in byte 5 / 4 = 1 with shift 8 - 2 * (1 + 1) = 4, so it is bits 5 and 4 of
// that byte.
int Pixel(const Line& line, int bits, int x) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    return (line[x / perByte] >> shift) & ((1 << bits) - 1);
}

// Uses the same layout as Pixel. The value is ORed in, so the pixel must still be 0 and the value
// must fit in the given bits.
void SetPixel(Line& line, int bits, int x, int value) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    line[x / perByte] = static_cast<uint8_t>(line[x / perByte] | (value << shift));
}

// The caller's line as the printer should get it: every pixel outside the window cleared.
Line MaskedSource(const SourcePlane& plane, int bits, size_t bytes) {
    Line out(bytes, 0);
    if (plane.null) return out;
    // The right margin counts back from the plane's own width, not the job's line width. Width 10,
    // left 2 and right 3 keep pixels 2 to 6; left equal to width keeps none.
    for (int x = plane.left; x < plane.width - plane.right; ++x) {
        SetPixel(out, bits, x, Pixel(plane.data, bits, x));
    }
    return out;
}

// Colour mode 5: a 4-bit source line through output plane k's level table.
Line SplitLevels(const Line& source, int k) {
    const decode::LevelSplit& split = decode::kLevelSplits[k];
    // Levels past the end of this plane's table print nothing in it, so they become code 0.
    auto code = [&](int level) { return level < split.levelCount ? split.levels[level] : 0; };
    Line out(source.size(), 0);
    for (size_t i = 0; i < source.size(); ++i) {
        // The two pixels of a byte are translated separately: 0x71 becomes the code of level 7 in
        // the high half and that of level 1 in the low half.
        out[i] = static_cast<uint8_t>((code(source[i] >> 4) << 4) | code(source[i] & 0x0F));
    }
    return out;
}

// Expected output planes of every band that received lines: band -> plane -> 16 lines.
using Bands = std::map<int64_t, std::vector<std::vector<Line>>>;

// Builds what the decoder should return for one page, with bands numbered from the top of that
// page. A band whose lines are all blank still gets an entry, because PlacePage has to tell it
// from a band that received no line at all.
Bands ExpectedBands(const SourcePage& page, const ModeShape& shape, size_t widthBytes) {
    Bands bands;
    for (const SourceLine& line : page.lines) {
        auto& band = bands[line.lineNumber / kLinesPerBand];
        if (band.empty()) band.assign(shape.planes, std::vector<Line>(kLinesPerBand, Line(widthBytes, 0)));
        for (int k = 0; k < shape.planes; ++k) {
            // In colour mode 5 several output planes may share a source plane, so the source is
            // masked afresh for each output plane before its levels are split.
            const int source = shape.colorMode == 5 ? decode::kLevelSplits[k].sourcePlane : k;
            Line masked = MaskedSource(line.planes[source], shape.sourceBits[source], widthBytes);
            if (shape.colorMode == 5) masked = SplitLevels(masked, k);
            band[k][line.lineNumber % kLinesPerBand] = std::move(masked);
        }
    }
    return bands;
}

// True if a byte in one of the band's planes is not 0. PlacePage expects bands without ink not to
// be sent.
bool HasInk(const std::vector<std::vector<Line>>& band) {
    for (const auto& plane : band) {
        for (const Line& line : plane) {
            for (uint8_t byte : line) {
                if (byte) return true;
            }
        }
    }
    return false;
}

// One plane's line: zeros, runs, literals, with ink beyond the window as often as inside it.
Line RandomLine(std::mt19937& rng, size_t bytes) {
    Line line(bytes, 0);
    // One line in five is wholly blank, so that blank lines and bands without ink turn up often.
    if (rng() % 5 == 0) return line;
    size_t pos = 0;
    while (pos < bytes) {
        const auto kind = static_cast<unsigned>(rng() % 3);
        // Kind 0 is a run of zeros, kind 1 a run of one value, and kind 2 noise in which about a
        // third of the bytes are forced to 0. The last run is cut off at the end of the line.
        const size_t run = 1 + rng() % (kind == 0 ? 200 : kind == 1 ? 300 : 150);
        const uint8_t value = static_cast<uint8_t>(1 + rng() % 255);
        for (size_t i = 0; i < run && pos < bytes; ++i, ++pos) {
            line[pos] = kind == 0 ? 0 : kind == 1 ? value : static_cast<uint8_t>(rng() % 3 ? rng() : 0);
        }
    }
    return line;
}

// Makes a plane with a window that is valid for its width. lineWidth must be at least 1, since it
// is used as a divisor. One plane in five gets its own width, from 1 to lineWidth.
SourcePlane RandomPlane(std::mt19937& rng, int16_t lineWidth, int bits) {
    SourcePlane plane;
    plane.width = rng() % 5 ? lineWidth : static_cast<int16_t>(1 + rng() % lineWidth);
    // Rounds up to whole bytes: 5 pixels at 2 bits are 10 bits, so 2 bytes.
    plane.data = RandomLine(rng, (static_cast<size_t>(plane.width) * bits + 7) / 8);
    const auto kind = static_cast<unsigned>(rng() % 10);
    if (kind == 0) {
        plane.null = true;
    } else if (kind == 1) {
        // An empty window: the data may hold ink, but none of it may reach the stream.
        plane.left = plane.width;
    } else {
        plane.left = static_cast<int16_t>(rng() % 3 ? 0 : rng() % (plane.width + 1));
        // The right margin is drawn from what the left one leaves, so the two together never
        // exceed the width, though they may use it up.
        const int room = plane.width - plane.left;
        plane.right = static_cast<int16_t>(rng() % 3 ? 0 : rng() % (room + 1));
    }
    return plane;
}

// Makes 0 to 40 lines with strictly rising numbers, the first of them 0 to 39. A page without
// lines is a valid case.
SourcePage RandomPage(std::mt19937& rng, const ModeShape& shape, int16_t lineWidth) {
    SourcePage page;
    const int lines = static_cast<int>(rng() % 41);
    int32_t number = static_cast<int32_t>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
        SourceLine line;
        line.lineNumber = number;
        for (int p = 0; p < shape.sourcePlanes; ++p) {
            line.planes.push_back(RandomPlane(rng, lineWidth, shape.sourceBits[p]));
        }
        page.lines.push_back(std::move(line));
        const auto gap = static_cast<unsigned>(rng() % 10);
        // Seven times in ten the next line follows directly, twice it is 2 to 20 lines on, and
        // once it is 1 to 100 whole bands on, which leaves bands without lines to skip.
        number += gap < 7 ? 1 : gap < 9 ? static_cast<int32_t>(2 + rng() % 19)
                                        : kLinesPerBand * static_cast<int32_t>(1 + rng() % 100);
    }
    // The form feed sends the last band only when it lies within feedLines lines.
    const int32_t lastBandEnd = lines ? (page.lines.back().lineNumber / kLinesPerBand + 1) * kLinesPerBand : 0;
    // If the last line is 37, its band ends at 48. Three times in four feedLines is 48 to 67 and
    // the band is sent; otherwise it is 32 to 47 and the band is held back. For a page without
    // lines the second case gives a negative count.
    page.feedLines = rng() % 4 ? lastBandEnd + static_cast<int32_t>(rng() % 20)
                               : lastBandEnd - 1 - static_cast<int32_t>(rng() % kLinesPerBand);
    return page;
}

// Places a page's sent bands at `origin` in `rows` (plane -> line) and returns how far the page
// moves the paper: up to the last band sent, plus the gaps of bands without any line after it,
// which the module skips at once, while bands with lines but no ink wait for a band with ink.
int64_t PlacePage(const Bands& bands, const SourcePage& page, bool pageMode, int64_t origin,
                  std::vector<std::vector<Line>>& rows, size_t widthBytes, int planes) {
    const int64_t lastBand = page.lines.empty() ? -1 : page.lines.back().lineNumber / kLinesPerBand;
    int64_t lastSent = -1;
    for (const auto& [band, content] : bands) {
        // In page mode feedLines decides only about the last band; the earlier ones count as fed
        // whatever its value.
        const bool fed = !pageMode || band < lastBand ||
                         (band + 1) * kLinesPerBand <= static_cast<int64_t>(page.feedLines);
        if (!fed || !HasInk(content)) continue;
        lastSent = band;
        // The rows grow only as far as the last band placed, in all planes alike. CompareRows
        // takes the lines beyond them as blank.
        const size_t needed = static_cast<size_t>(origin + band + 1) * kLinesPerBand;
        for (auto& plane : rows) {
            if (plane.size() < needed) plane.resize(needed, Line(widthBytes, 0));
        }
        for (int k = 0; k < planes; ++k) {
            for (int i = 0; i < kLinesPerBand; ++i) {
                rows[k][static_cast<size_t>(origin + band) * kLinesPerBand + i] = content[k][i];
            }
        }
    }
    // Gaps before the last sent band are already inside lastSent + 1, so the loop adds only those
    // after it. With ink in band 0 and blank lines in bands 1 and 5, the span is 1 + 0 + 3 = 4. If
    // nothing was sent, the gap above the first band is not counted.
    int64_t span = lastSent + 1;
    int64_t previous = -1;
    for (const auto& entry : bands) {
        if (previous >= 0 && previous >= lastSent) span += entry.first - previous - 1;
        previous = entry.first;
    }
    return span;
}

// Compares one decoded page with the expected rows; returns a description of the first
// difference, or an empty string.
std::string CompareRows(const decode::DecodedPage& page, const std::vector<std::vector<Line>>& rows,
                        int64_t heightBands) {
    // The height is checked first, because the loop below takes its line count from the decoded
    // page.
    if (page.height != heightBands * kLinesPerBand) {
        return "height " + std::to_string(page.height) + ", expected " +
               std::to_string(heightBands * kLinesPerBand);
    }
    for (size_t k = 0; k < page.planes.size(); ++k) {
        for (int64_t r = 0; r < page.height; ++r) {
            const Line& got = page.planes[k].lines[static_cast<size_t>(r)];
            // Lines past the placed rows, such as trailing gaps, must have been decoded as blank.
            const bool placed = static_cast<size_t>(r) < rows[k].size();
            const Line expected = placed ? rows[k][static_cast<size_t>(r)] : Line(got.size(), 0);
            if (got == expected) continue;
            size_t at = 0;
            while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
            // When the lines differ in length but agree as far as the shorter one goes, the
            // position is the shorter one's end and its missing byte is shown as 0x00.
            char text[96];
            std::snprintf(text, sizeof text, " byte %zu: 0x%02X, expected 0x%02X", at,
                          at < got.size() ? got[at] : 0, at < expected.size() ? expected[at] : 0);
            return "plane " + decode::PlaneName(page.planes[k].letter) + " line " +
                   std::to_string(r) + text;
        }
    }
    return {};
}

// One job of random pages in one mode; an empty string when it comes back intact.
std::string RoundTrip(int32_t index, bool pageMode, uint32_t seed) {
    // All random choices come from this generator, so the mode, job kind and seed of a reported
    // failure are enough to rebuild the same job.
    std::mt19937 rng(seed);
    const ModeShape shape = ShapeOf(*SupportedModeEntry(index));
    // Three jobs in four are up to 300 pixels wide, the others up to 1500.
    const int16_t lineWidth = static_cast<int16_t>(1 + rng() % (rng() % 4 ? 300 : 1500));
    const size_t widthBytes = (static_cast<size_t>(lineWidth) * shape.outputBits + 7) / 8;
    std::vector<SourcePage> pages(1 + rng() % 3);
    for (SourcePage& page : pages) page = RandomPage(rng, shape, lineWidth);

    const JobResult job = RunModuleJob(index, pageMode, lineWidth, pages);
    if (!job.failure.empty()) return job.failure;

    decode::DecodeOptions options;
    // This pass gives the decoder the mode's shape and the line width, so the planes it rebuilds
    // can be compared byte for byte.
    options.colorMode = shape.colorMode;
    options.bitsPerPixel = shape.outputBits;
    options.width = lineWidth;
    options.pageMode = pageMode;
    const decode::DecodeResult result = decode::DecodeStream(job.stream.data(), job.stream.size(), options);
    if (result.error) return "decoder: " + decode::FormatError(*result.error);
    // A page-mode job decodes as a single page, however many pages went in; in a normal job even a
    // page without lines must come back as one.
    if (result.pages.size() != (pageMode ? 1 : pages.size())) {
        return std::to_string(result.pages.size()) + " pages decoded";
    }

    std::vector<std::vector<Line>> rows(shape.planes);
    int64_t origin = 0;
    for (size_t n = 0; n < pages.size(); ++n) {
        const Bands bands = ExpectedBands(pages[n], shape, widthBytes);
        if (!pageMode) {
            // Normal pages are compared one by one, so rows and origin start afresh. In page mode
            // both carry on from page to page, and the comparison waits for the last one.
            for (auto& plane : rows) plane.clear();
            origin = 0;
        }
        // After this, origin is also the expected height in bands: of this page in a normal job,
        // of all pages so far in page mode.
        origin += PlacePage(bands, pages[n], pageMode, origin, rows, widthBytes, shape.planes);
        if (!pageMode || n + 1 == pages.size()) {
            const std::string difference = CompareRows(result.pages[pageMode ? 0 : n], rows, origin);
            if (!difference.empty()) return "page " + std::to_string(n + 1) + ": " + difference;
        }
    }

    // Without being told, the decoder must find the same colour mode unless the stream leaves it open.
    decode::DecodeOptions plain;
    plain.pageMode = pageMode;
    // Only the inferred colour mode is checked here, so the planes need not be rebuilt.
    plain.reconstruct = false;
    const decode::DecodeResult inferred = decode::DecodeStream(job.stream.data(), job.stream.size(), plain);
    if (inferred.error) return "decoder without a mode: " + decode::FormatError(*inferred.error);
    // An ambiguous result or colour mode 0 is accepted; only a definite wrong mode fails.
    if (!inferred.colorModeAmbiguous && inferred.colorMode != 0 && inferred.colorMode != shape.colorMode) {
        return "inferred colour mode " + std::to_string(inferred.colorMode);
    }
    return {};
}

void RoundTripEveryMode(bool pageMode) {
    const std::vector<int32_t> modes = SupportedModes();
    // A fixed count keeps a mode that drops out of the table from passing unnoticed, so it must
    // change together with the set of supported modes.
    ASSERT_EQ(modes.size(), 287u);
    int failures = 0;
    for (int32_t index : modes) {
        for (uint32_t round = 0; round < 2; ++round) {
            // Gives each combination of mode, round and job kind its own seed: mode 20, round 1,
            // in page mode is 80 + 2 + 1 = 83.
            const uint32_t seed = static_cast<uint32_t>(index) * 4 + round * 2 + (pageMode ? 1 : 0);
            const std::string problem = RoundTrip(index, pageMode, seed);
            if (problem.empty()) continue;
            ADD_FAILURE() << "mode " << index << " (colour mode " << SupportedModeEntry(index)->colorMode()
                          << "), seed " << seed << ": " << problem;
            // Stops at the eighth failure, so that a fault common to many modes does not flood the
            // log.
            if (++failures == 8) return;
        }
    }
}

TEST(RoundTrip, EveryModeNormalJob) { RoundTripEveryMode(false); }

TEST(RoundTrip, EveryModePageModeJob) { RoundTripEveryMode(true); }

// A gap of more than 32767 bands is announced as several skip commands.
TEST(RoundTrip, LongGapIsSplitOverSkipCommands) {
    // 40000 bands need two commands, since 32767 is the most one can announce and 7233 remain.
    constexpr int32_t kGapBands = 40000;
    for (int32_t index : {0, 20, 1947}) {
        SCOPED_TRACE(index);
        const ModeShape shape = ShapeOf(*SupportedModeEntry(index));
        SourcePage page;
        for (int32_t number : {3, (kGapBands + 1) * kLinesPerBand + 5}) {
            SourceLine line;
            line.lineNumber = number;
            for (int p = 0; p < shape.sourcePlanes; ++p) {
                SourcePlane plane;
                plane.width = 8;
                // Eight pixels at b bits each fill b bytes, so the byte count equals the plane's
                // depth. The value is not 0, which gives both lines ink.
                plane.data.assign(static_cast<size_t>(shape.sourceBits[p]), 0x11);
                line.planes.push_back(plane);
            }
            page.lines.push_back(line);
        }
        const JobResult job = RunModuleJob(index, false, 8, {page});
        ASSERT_EQ(job.failure, "");
        decode::DecodeOptions options;
        // The test looks only at the statistics and the height, so the planes of this very tall
        // page are not rebuilt.
        options.reconstruct = false;
        const auto result = decode::DecodeStream(job.stream.data(), job.stream.size(), options);
        ASSERT_FALSE(result.error) << decode::FormatError(*result.error);
        ASSERT_EQ(result.pages.size(), 1u);
        EXPECT_EQ(result.pages[0].stats.bandsSkipped, static_cast<uint64_t>(kGapBands));
        EXPECT_EQ(result.pages[0].stats.skipCommands, 2u);
        EXPECT_EQ(result.pages[0].stats.bandsSent, 2u);
        // The two bands sent count as well as the gap: 40002 * 16 = 640032 lines.
        EXPECT_EQ(result.pages[0].height, (kGapBands + 2) * kLinesPerBand);
    }
}

}  // namespace
}  // namespace bandjet::testing
