// The print mode table, generated at compile time from its support rules.
#include "modes/mode_table.h"

namespace bandjet {
namespace {

// {levelCount, pixelCode} of source planes 0 to 4.
using Layout = int16_t[5][2];
// Choose refers to these rows by position, so they can't be reordered on their own. Row 0 is all
// zeros and serves unsupported modes; a {0, 0} pair marks a plane the layout doesn't have.
constexpr Layout kLayouts[11] = {
    {},                                               // (none)
    {{2, 1}, {2, 1}, {2, 1}, {2, 1}, {0, 0}},          // L1
    {{3, 2}, {3, 2}, {2, 2}, {3, 2}, {0, 0}},          // L2
    {{5, 4}, {5, 4}, {4, 4}, {4, 4}, {0, 0}},          // L3
    {{6, 4}, {6, 4}, {4, 4}, {4, 4}, {0, 0}},          // L4
    {{2, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},          // L5
    {{3, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},          // L6
    {{4, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},          // L7
    {{3, 2}, {3, 2}, {2, 2}, {3, 2}, {3, 2}},          // L8
    {{6, 4}, {6, 4}, {4, 4}, {4, 4}, {4, 4}},          // L9
    {{8, 4}, {8, 4}, {8, 4}, {5, 4}, {0, 0}},          // L10
};

struct Choice {
    int colorMode;
    int layout;
};

// Digits, not settings values: d 0 or 2 stands for keyPartD 1 or 4.
constexpr bool InQ(int d, int e) { return (d == 0 || d == 2) && (e == 0 || e == 1); }

// The support map in key digits; colour mode 0 means unsupported.
constexpr Choice Choose(int a, int b, int c, int d, int e, int f) {
    // The rules for a == 0 are tried in order, and the rows below are indexed by f. Their last
    // element is {0, 0}, so f == 3 (keyPartF 0) is unsupported here.
    if (a == 0) {
        if (c == 0 && d == 0 && e <= 1) {
            constexpr Choice row[4] = {{1, 1}, {1, 2}, {1, 4}, {0, 0}};
            return row[f];
        }
        // The combination d == 2, e == 1 belongs here only while b is 0; with b of 1 or 2 it falls
        // through to the colour mode 3 and 4 rule below.
        if (c == 0 && ((d == 1 && e == 2) || (b == 0 && d == 2 && e == 1))) {
            constexpr Choice row[4] = {{2, 5}, {2, 6}, {2, 7}, {0, 0}};
            return row[f];
        }
        if (c == 0 && b == 0 && d == 2 && e == 0) {
            constexpr Choice row[4] = {{3, 1}, {3, 2}, {3, 4}, {0, 0}};
            return row[f];
        }
        // Only f == 0 keeps the four-plane layout; f 1 and 2 move to colour mode 4 with five
        // planes. Index 98 is digits 0,1,0,2,0,2 and so gets {4, 9}.
        if (c == 0 && b >= 1 && d == 2 && e <= 1) {
            constexpr Choice row[4] = {{3, 1}, {4, 8}, {4, 9}, {0, 0}};
            return row[f];
        }
        if (c == 1 && b == 0 && InQ(d, e) && f == 1) return {1, 2};
        return {0, 0};
    }
    // From here a is at least 1, and only b == 0 has supported modes.
    if (b != 0) return {0, 0};
    // a == 6 is accepted only with c == 0; with c == 1 it matches no later rule and ends at the
    // final return. The same holds for a == 2 and a == 5 below.
    if (a == 4 || a == 13 || a == 14 || a == 15 || (a == 6 && c == 0)) {
        if (f != 1 && f != 2) return {0, 0};
        if (c == 1) return InQ(d, e) ? Choice{1, 2} : Choice{0, 0};
        if (d == 0 && e <= 1) return {1, 2};
        if (d == 1 && e == 2) return {2, 6};
        if (d == 2 && e == 0) return {4, 8};
        if (d == 2 && e == 1) return {2, 6};
        return {0, 0};
    }
    if (a == 1 || a == 7 || a == 8 || a == 10 || a == 11 || a == 12 || (a == 2 && c == 0) || a == 3 ||
        a == 9) {
        if (!InQ(d, e)) return {0, 0};
        if (f == 1) return {1, 3};
        // a == 3 keeps layout 3 for f == 2 as well, so planes 0 and 1 have 5 levels there instead
        // of the 6 of layout 4.
        if (f == 2) return a == 3 ? Choice{1, 3} : Choice{1, 4};
        // The only way to colour mode 5: b is 0, c is free and InQ admits four pairs, which makes
        // the 8 entries asserted below.
        if (f == 3 && a == 9) return {5, 10};
        return {0, 0};
    }
    if (a == 16 || (a == 5 && c == 0)) {
        return InQ(d, e) && f == 2 ? Choice{1, 4} : Choice{0, 0};
    }
    return {0, 0};
}

constexpr std::array<ModeEntry, kModeCount> BuildTable() {
    std::array<ModeEntry, kModeCount> table{};
    int index = 0;
    // The nesting must follow the digit order of ModeIndex, a slowest and f fastest, because
    // index++ alone ties an entry to its key. Reordering the loops would hand lookups another
    // mode's entry.
    for (int a = 0; a < 17; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 2; ++c)
                for (int d = 0; d < 3; ++d)
                    for (int e = 0; e < 3; ++e)
                        for (int f = 0; f < 4; ++f) {
                            ModeEntry& entry = table[index++];
                            const Choice choice = Choose(a, b, c, d, e, f);
                            for (int p = 0; p < 5; ++p) {
                                entry.slot[p][0] = kLayouts[choice.layout][p][0];
                                entry.slot[p][1] = kLayouts[choice.layout][p][1];
                            }
                            entry.slot[5][0] = static_cast<int16_t>(choice.colorMode);
                            entry.slot[5][1] = choice.colorMode == 0 ? 0 : 16;
                            entry.slot[6][0] = 1;
                            entry.slot[6][1] = choice.colorMode == 5 ? 1 : 0;
                        }
    return table;
}

constexpr std::array<ModeEntry, kModeCount> kTable = BuildTable();

constexpr int CountColourMode(int colorMode) {
    int n = 0;
    for (const ModeEntry& entry : kTable) n += entry.colorMode() == colorMode ? 1 : 0;
    return n;
}

// The six counts add up to kModeCount, so an edit to Choose that changes how many entries a colour
// mode has fails to compile.
static_assert(CountColourMode(0) == 3385);
static_assert(CountColourMode(1) == 222);
static_assert(CountColourMode(2) == 32);
static_assert(CountColourMode(3) == 7);
static_assert(CountColourMode(4) == 18);
static_assert(CountColourMode(5) == 8);
static_assert(kTable[1947].colorMode() == 5 && kTable[1947].slot[6][1] == 1);
static_assert(kTable[98].colorMode() == 4 && kTable[98].pixelCode(4) == 4);
static_assert(kTable[889].colorMode() == 4 && kTable[889].pixelCode(4) == 2);

// Colour mode 5 takes 4-bit level planes and splits them into 4-bit planes; the split relies on it.
constexpr bool LevelPlanesAreFourBit() {
    for (const ModeEntry& entry : kTable) {
        if (entry.colorMode() != 5) continue;
        // Four planes are enough, since layout 10 leaves plane 4 empty.
        for (int p = 0; p < 4; ++p) {
            if (entry.pixelCode(p) != 4) return false;
        }
    }
    for (int16_t shift : SplitShiftTable) {
        if (shift != 1) return false;
    }
    return true;
}
static_assert(LevelPlanesAreFourBit());

}  // namespace

const std::array<ModeEntry, kModeCount> PrintModeTable = kTable;

// A non-null result means only that every field had a digit; the entry may still be unsupported,
// so callers need ModeSupported too. *index is written only on success, and complete digits lie
// below their radix, which keeps it inside the table.
const ModeEntry* FindModeEntry(const PrintSettings* settings, int32_t* index) {
    const ModeKey key = MakeModeKey(settings);
    if (!KeyComplete(key)) return nullptr;
    *index = ModeIndex(key);
    return &PrintModeTable[static_cast<size_t>(*index)];
}

// On refusal *shift is left untouched. Code 0 is accepted like 4, so an absent plane's {0, 0} pair
// yields shift 1 rather than a failure.
int16_t PixelShiftFromCode(int16_t pixelCode, int16_t* shift) {
    switch (pixelCode & 0x1F) {
        case 1: *shift = 3; return OutputOk;
        case 2: *shift = 2; return OutputOk;
        case 4:
        case 0: *shift = 1; return OutputOk;
        default: return OutputFailed;
    }
}

// Indexed by colour mode, stream planes first and source planes second. The two differ only in
// mode 5, where 4 source planes become 8 in the stream.
const ColourModeInfo ColourModeTable[6] = {{0, 0}, {4, 4}, {1, 1}, {4, 4}, {5, 5}, {8, 4}};

const ModeEntry* SupportedModeEntry(int32_t index) {
    if (index < 0 || index >= kModeCount) return nullptr;
    const ModeEntry& entry = PrintModeTable[static_cast<size_t>(index)];
    return ModeSupported(entry) ? &entry : nullptr;
}

int PlaneBitsPerPixel(const ModeEntry& entry, int plane) {
    int16_t shift = 0;
    if (PixelShiftFromCode(entry.pixelCode(plane), &shift) < 0) return 0;
    // Shift 3 means 8 pixels per byte, so 8 >> 3 = 1 bit; shift 1 gives 4 bits. An absent plane
    // also reports 4, so take the number of planes from SourcePlaneCount.
    return 8 >> shift;
}

int StreamBitsPerPixel(const ModeEntry& entry) {
    // Plane 0 can speak for the others because the planes present in a layout share one pixel
    // code.
    return entry.colorMode() == 5 ? 8 >> SplitShiftTable[0] : PlaneBitsPerPixel(entry, 0);
}

}  // namespace bandjet
