// The print mode table against its support map, entry by entry, and the rules beside it.
#include "job_fixture.h"
#include "modes/mode_key.h"
#include "modes/mode_table.h"

namespace bjtest {
namespace {

// Compares the mode table with an independent statement of which modes exist and how their planes
// are laid out. Each index is broken into digits, the rules turn these into a colour mode and a
// layout number, and the layout gives the levels and pixel code expected for each plane. Colour
// mode 0 with layout 0 stands for an unsupported entry, whose plane slots must be zero. Totals and
// a few rows written out by hand guard the rules themselves, and the remaining tests cover the
// lookup helpers beside the table.
struct Slot {
    int16_t levels, code;
};
// Plane layouts L1 to L10 (index 0 unused), five source planes each.
const Slot kLayouts[11][5] = {
    {},
    {{2, 1}, {2, 1}, {2, 1}, {2, 1}, {0, 0}},
    {{3, 2}, {3, 2}, {2, 2}, {3, 2}, {0, 0}},
    {{5, 4}, {5, 4}, {4, 4}, {4, 4}, {0, 0}},
    {{6, 4}, {6, 4}, {4, 4}, {4, 4}, {0, 0}},
    {{2, 1}},
    {{3, 2}},
    {{4, 4}},
    {{3, 2}, {3, 2}, {2, 2}, {3, 2}, {3, 2}},
    {{6, 4}, {6, 4}, {4, 4}, {4, 4}, {4, 4}},
    {{8, 4}, {8, 4}, {8, 4}, {5, 4}, {0, 0}},
};

// The defaults describe an unsupported mode, so returning an empty value from the rules means
// there is no entry.
struct Mode {
    int colorMode = 0;
    int layout = 0;
};

// This accepts four combinations, a condition that several rules share.
bool InQ(int d, int e) { return (d == 0 || d == 2) && (e == 0 || e == 1); }

// The support map, written out rule by rule.
Mode SupportMap(Digits k) {
    const int a = k.a, b = k.b, c = k.c, d = k.d, e = k.e, f = k.f;
    // The rules under this digit exclude one another through b, d and e. When f is 3, no inner
    // test returns and control falls through to the empty result.
    if (a == 0) {
        if (c == 0 && d == 0 && (e == 0 || e == 1)) {
            if (f == 0) return {1, 1};
            if (f == 1) return {1, 2};
            if (f == 2) return {1, 4};
        }
        if (c == 0 && ((d == 1 && e == 2) || (b == 0 && d == 2 && e == 1))) {
            // The layout follows from f directly: 0, 1 and 2 select the single-plane layouts 5, 6
            // and 7.
            if (f <= 2) return {2, 5 + f};
        }
        if (c == 0 && b == 0 && d == 2 && e == 0) {
            if (f == 0) return {3, 1};
            if (f == 1) return {3, 2};
            if (f == 2) return {3, 4};
        }
        // With b at 1 or 2, the higher values of f select five-plane layouts, while f = 0 keeps
        // the four-plane layout 1.
        if (c == 0 && b >= 1 && d == 2 && (e == 0 || e == 1)) {
            if (f == 0) return {3, 1};
            if (f == 1) return {4, 8};
            if (f == 2) return {4, 9};
        }
        if (c == 1 && b == 0 && InQ(d, e) && f == 1) return {1, 2};
        return {};
    }
    // Digit 6 belongs here only while c is 0; with c = 1 it matches no later group and ends
    // unsupported.
    if (a == 4 || a == 13 || a == 14 || a == 15 || (a == 6 && c == 0)) {
        // Both accepted values of f lead to the same results below, a property that a separate
        // test checks on the table.
        if (b != 0 || (f != 1 && f != 2)) return {};
        if (c == 1) return InQ(d, e) ? Mode{1, 2} : Mode{};
        if (d == 0 && (e == 0 || e == 1)) return {1, 2};
        if (d == 1 && e == 2) return {2, 6};
        if (d == 2 && e == 0) return {4, 8};
        if (d == 2 && e == 1) return {2, 6};
        return {};
    }
    if (a == 1 || a == 7 || a == 8 || a == 10 || a == 11 || a == 12 || (a == 2 && c == 0) || a == 3 || a == 9) {
        if (b != 0 || !InQ(d, e)) return {};
        if (f == 1) return {1, 3};
        // Digit 3 keeps layout 3 for f = 2, where the others in the group move to layout 4.
        if (f == 2) return a == 3 ? Mode{1, 3} : Mode{1, 4};
        // This is the only way to colour mode 5. Four combinations of d and e with two values of c
        // give the eight entries counted in the test.
        if (f == 3 && a == 9) return {5, 10};
        return {};
    }
    if (a == 16 || (a == 5 && c == 0)) {
        if (b == 0 && InQ(d, e) && f == 2) return {1, 4};
        return {};
    }
    return {};
}

TEST(ModeTable, EveryEntryFollowsTheSupportMap) {
    int counts[6] = {};
    for (int index = 0; index < 3672; ++index) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        const bandjet::ModeEntry& entry = bandjet::PrintModeTable[index];
        const Mode m = SupportMap(DigitsOfIndex(index));
        // The tally is kept by the rules' result; the assertion below ties it to the table, so the
        // totals hold for both.
        ++counts[m.colorMode];
        ASSERT_EQ(entry.colorMode(), m.colorMode);
        EXPECT_EQ(entry.linesPerBand(), m.colorMode == 0 ? 0 : 16);
        for (int p = 0; p < 5; ++p) {
            // Layout 0 has no row of its own meaning, so the expected slot is written as zeros
            // explicitly.
            const Slot want = m.layout == 0 ? Slot{0, 0} : kLayouts[m.layout][p];
            EXPECT_EQ(entry.levelCount(p), want.levels) << "plane " << p;
            EXPECT_EQ(entry.pixelCode(p), want.code) << "plane " << p;
        }
        // This value is 1 even in unsupported entries, so it cannot be used to tell whether a mode
        // exists.
        EXPECT_EQ(entry.slot[6][0], 1);
        EXPECT_EQ(entry.slot[6][1], m.colorMode == 5 ? 1 : 0);
        EXPECT_EQ(bandjet::ModeSupported(entry), m.colorMode != 0);
    }
    // The six totals add up to 3672. A rule and the table changed in the same wrong way would pass
    // entry by entry but upset these numbers.
    EXPECT_EQ(counts[0], 3385);
    EXPECT_EQ(counts[1], 222);
    EXPECT_EQ(counts[2], 32);
    EXPECT_EQ(counts[3], 7);
    EXPECT_EQ(counts[4], 18);
    EXPECT_EQ(counts[5], 8);
}

// The expectations here do not pass through the rules, so a mistake in the rules cannot hide. For
// example, digits 0, 1, 0, 2, 0, 2 give 72 + 24 + 2 = 98.
TEST(ModeTable, TellingRows) {
    struct Row {
        int index;
        Digits digits;
        Mode mode;
    };
    const Row rows[] = {
        {0, {0, 0, 0, 0, 0, 0}, {1, 1}},    {1, {0, 0, 0, 0, 0, 1}, {1, 2}},
        {2, {0, 0, 0, 0, 0, 2}, {1, 4}},    {3, {0, 0, 0, 0, 0, 3}, {0, 0}},
        {20, {0, 0, 0, 1, 2, 0}, {2, 5}},   {98, {0, 1, 0, 2, 0, 2}, {4, 9}},
        {889, {4, 0, 0, 2, 0, 1}, {4, 8}},  {1947, {9, 0, 0, 0, 0, 3}, {5, 10}},
        {2011, {9, 0, 1, 2, 1, 3}, {5, 10}}, {1946, {9, 0, 0, 0, 0, 2}, {1, 4}},
        {3671, {16, 2, 1, 2, 2, 3}, {0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "index " << r.index);
        EXPECT_EQ(IndexOfDigits(r.digits), r.index);
        const bandjet::ModeEntry& entry = bandjet::PrintModeTable[r.index];
        EXPECT_EQ(entry.colorMode(), r.mode.colorMode);
        for (int p = 0; p < 5; ++p) {
            const Slot want = r.mode.layout == 0 ? Slot{0, 0} : kLayouts[r.mode.layout][p];
            EXPECT_EQ(entry.levelCount(p), want.levels);
            EXPECT_EQ(entry.pixelCode(p), want.code);
        }
    }
    EXPECT_EQ(bandjet::PrintModeTable[1947].slot[6][1], 1);
}

TEST(ModeTable, GroupTwoGivesTheSameEntryForFOneAndFTwo) {
    for (int a : {4, 6, 13, 14, 15})
        for (int c = 0; c < 2; ++c)
            for (int d = 0; d < 3; ++d)
                for (int e = 0; e < 3; ++e) {
                    const auto& f0 = bandjet::PrintModeTable[IndexOfDigits({a, 0, c, d, e, 0})];
                    const auto& f1 = bandjet::PrintModeTable[IndexOfDigits({a, 0, c, d, e, 1})];
                    const auto& f2 = bandjet::PrintModeTable[IndexOfDigits({a, 0, c, d, e, 2})];
                    const auto& f3 = bandjet::PrintModeTable[IndexOfDigits({a, 0, c, d, e, 3})];
                    // Whole entries are compared byte by byte, including unsupported ones, so the
                    // two values of f must agree in every slot.
                    EXPECT_EQ(std::memcmp(&f1, &f2, sizeof f1), 0) << a << c << d << e;
                    EXPECT_FALSE(bandjet::ModeSupported(f0));
                    EXPECT_FALSE(bandjet::ModeSupported(f3));
                }
}

TEST(ModeTable, PixelShiftFromCode) {
    // The shift turns pixels into bytes: one bit per pixel puts 8 in a byte, hence 3, and four
    // bits put 2 in a byte, hence 1. Codes 33, 34 and 36 give the same shifts as 1, 2 and 4, and
    // code 0 gives 1.
    const struct {
        int16_t code, shift;
    } cases[] = {{1, 3}, {2, 2}, {4, 1}, {0, 1}, {36, 1}, {33, 3}, {34, 2}};
    for (const auto& c : cases) {
        // The starting value is no valid shift, so a call that reported success without storing a
        // result would be noticed.
        int16_t shift = -7;
        EXPECT_EQ(bandjet::PixelShiftFromCode(c.code, &shift), 0) << c.code;
        EXPECT_EQ(shift, c.shift) << c.code;
    }
    for (int16_t refused : std::initializer_list<int16_t>{3, 5, 8, 16, 31}) {
        int16_t shift = -7;
        // A refusal is recognised by a negative return value; the shift is not examined then.
        EXPECT_LT(bandjet::PixelShiftFromCode(refused, &shift), 0) << refused;
    }
}

TEST(ModeTable, ColourModesAndSplitShifts) {
    // Each pair holds the stream planes, then the source planes. They differ only for colour mode
    // 5, where four source planes become eight.
    const bandjet::ColourModeInfo want[6] = {{0, 0}, {4, 4}, {1, 1}, {4, 4}, {5, 5}, {8, 4}};
    for (int cm = 0; cm < 6; ++cm) {
        EXPECT_EQ(bandjet::ColourModeTable[cm].planeCount, want[cm].planeCount) << cm;
        EXPECT_EQ(bandjet::ColourModeTable[cm].sourcePlaneCount, want[cm].sourcePlaneCount) << cm;
    }
    for (int p = 0; p < 8; ++p) EXPECT_EQ(bandjet::SplitShiftTable[p], 1);
}

// The helpers the tools read the table through: a plane's format as the driver hands it over and
// the stream's, for one mode of each layout kind, and the indexes that have no entry.
TEST(ModeTable, PlaneFormatHelpers) {
    const struct {
        int32_t index;
        int sourcePlanes, streamPlanes, streamBits;
        int bits[5], levels[5];
    } cases[] = {
        {0, 4, 4, 1, {1, 1, 1, 1}, {2, 2, 2, 2}},            // colour mode 1, 1-bit
        {2, 4, 4, 4, {4, 4, 4, 4}, {6, 6, 4, 4}},            // colour mode 1, 4-bit
        {889, 5, 5, 2, {2, 2, 2, 2, 2}, {3, 3, 2, 3, 3}},    // colour mode 4, 2-bit
        {1947, 4, 8, 4, {4, 4, 4, 4}, {8, 8, 8, 5}},         // colour mode 5: split into 4-bit planes
    };
    for (const auto& c : cases) {
        const bandjet::ModeEntry* entry = bandjet::SupportedModeEntry(c.index);
        // A fatal assertion is needed here because the entry is dereferenced right below.
        ASSERT_NE(entry, nullptr) << c.index;
        EXPECT_EQ(bandjet::SourcePlaneCount(*entry), c.sourcePlanes) << c.index;
        EXPECT_EQ(bandjet::StreamPlaneCount(*entry), c.streamPlanes) << c.index;
        EXPECT_EQ(bandjet::StreamBitsPerPixel(*entry), c.streamBits) << c.index;
        // Only the planes handed over by the caller are compared; unused places in the arrays stay
        // zero and are not read.
        for (int p = 0; p < c.sourcePlanes; ++p) {
            EXPECT_EQ(bandjet::PlaneBitsPerPixel(*entry, p), c.bits[p]) << c.index << " plane " << p;
            EXPECT_EQ(bandjet::PlaneLevelCount(*entry, p), c.levels[p]) << c.index << " plane " << p;
        }
    }
    // These cover an index below the table, one inside it whose mode is unsupported, the first one
    // past its end, and one far beyond. They all yield null, so callers need a single check.
    for (int32_t none : {-1, 3, bandjet::kModeCount, 40000}) {
        EXPECT_EQ(bandjet::SupportedModeEntry(none), nullptr) << none;
    }
}

}  // namespace
}  // namespace bjtest
