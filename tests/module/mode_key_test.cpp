// Reducing settings records to mode keys and table indexes.
#include "job_fixture.h"
#include "modes/mode_key.h"
#include "modes/mode_table.h"

namespace bjtest {
namespace {

// Checks how a settings record is reduced to six small digits and then to one table index. The
// tests build settings from raw values or from an index, derive the key, and compare digits, index
// and completeness. A value without a digit makes the key incomplete, and then the lookup must
// yield no entry. Further tests fill the unused bytes with noise, comparing two complete setups,
// and pin the page mode flag.
struct KeyCase {
    int16_t a, b, c, d, e, f;  // settings values
    uint8_t digits[6];
    int32_t index;  // -1: the key holds NoDigit
};

PrintSettings SettingsOf(const KeyCase& k) {
    // The record is cleared first, so fields not set here are zero and not left over from the
    // stack.
    PrintSettings s;
    std::memset(&s, 0, sizeof s);
    s.keyPartA = k.a;
    s.keyPartB = k.b;
    s.keyPartC = k.c;
    s.keyPartD = k.d;
    s.keyPartE = k.e;
    s.keyPartF = k.f;
    return s;
}

constexpr uint8_t N = bandjet::kNoDigit;

// The index weighs the digits by 216, 72, 36, 12, 4 and 1. For 4, 0, 0, 2, 0, 1 that is 864 + 24 +
// 1 = 889. The highest digits, 16, 2, 1, 2, 2, 3, give 3671, the last index.
const KeyCase kKeyCases[] = {
    {0, 0, 0, 1, 0, 15, {0, 0, 0, 0, 0, 0}, 0},
    {160, 2, 1, 4, 2, 0, {16, 2, 1, 2, 2, 3}, 3671},
    {51, 0, 1, 4, 1, 0, {9, 0, 1, 2, 1, 3}, 2011},
    {28, 0, 0, 1, 0, 15, {1, 0, 0, 0, 0, 0}, 216},
    {16, 0, 0, 1, 0, 15, {2, 0, 0, 0, 0, 0}, 432},
    {7, 0, 0, 4, 0, 10, {4, 0, 0, 2, 0, 1}, 889},
    {0, 0, 0, 3, 0, 15, {0, 0, 0, N, 0, 0}, -1},
    {0, 0, 0, 1, 0, 20, {0, 0, 0, 0, 0, N}, -1},
    {0, 0, 2, 1, 0, 15, {0, 0, N, 0, 0, 0}, -1},
    {-1, 0, 0, 1, 0, 15, {N, 0, 0, 0, 0, 0}, -1},
    {0, 3, 0, 1, -1, 15, {0, N, 0, 0, N, 0}, -1},
};

TEST(ModeKey, DigitsAndIndexOfSettings) {
    for (const KeyCase& k : kKeyCases) {
        SCOPED_TRACE(testing::Message() << "A " << k.a << " B " << k.b << " C " << k.c << " D " << k.d << " E "
                                        << k.e << " F " << k.f);
        const PrintSettings s = SettingsOf(k);
        const bandjet::ModeKey key = bandjet::MakeModeKey(&s);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(key.digits[i], k.digits[i]) << "digit " << i;
        // An index is compared only for a complete key, because the marker for a missing digit is
        // not a position in the table.
        if (k.index >= 0) {
            EXPECT_EQ(bandjet::ModeIndex(key), k.index);
            EXPECT_TRUE(bandjet::KeyComplete(key));
        } else {
            EXPECT_FALSE(bandjet::KeyComplete(key));
            int32_t index = 12345;
            EXPECT_EQ(bandjet::FindModeEntry(&s, &index), nullptr);
        }
    }
}

TEST(ModeKey, EveryIndexRoundTripsThroughSettings) {
    // The digits have 17, 3, 2, 3, 3 and 4 values, whose product is 3672. Returning to the same
    // number each time shows that no two keys share an index.
    for (int index = 0; index < 3672; ++index) {
        const PrintSettings s = SettingsFor(index);
        ASSERT_EQ(bandjet::ModeIndex(bandjet::MakeModeKey(&s)), index);
    }
}

TEST(ModeKey, BytesOutsideTheEightFieldsChangeNothing) {
    // Index 3 is an unsupported mode, so refusals are compared as well as successful setups.
    for (int index : {0, 3, 889, 1947}) {
        PrintSettings clean = SettingsFor(index, 100);
        PrintSettings noisy = clean;
        auto* bytes = reinterpret_cast<uint8_t*>(&noisy);
        bool isField[sizeof(PrintSettings)] = {};
        // Each field is two bytes wide, so both bytes at an offset are spared from the noise.
        for (int offset : {2, 16, 26, 94, 104, 106, 108, 128}) isField[offset] = isField[offset + 1] = true;
        for (size_t i = 0; i < sizeof noisy; ++i)
            if (!isField[i]) bytes[i] = 0xA5;
        EXPECT_EQ(bandjet::ModeIndex(bandjet::MakeModeKey(&noisy)), index);
        struct Result {
            int16_t initTwo, initPart, planeCount, colorMode, pageMode;
        };
        auto setUp = [](const PrintSettings& s) {
            Job job;
            Result r{OutputInitTwo(job.handle(), &s, OutputInterfaceVersion), 0, 0, 0, 0};
            // The second step runs only after the first succeeded; otherwise its status keeps the
            // initial zero in both results.
            if (r.initTwo == OutputOk) r.initPart = OutputInitPart(job.handle(), &s);
            r.planeCount = job.ctx().planeCount;
            r.colorMode = job.ctx().colorMode;
            r.pageMode = job.ctx().pageMode;
            return r;
        };
        const Result a = setUp(clean), b = setUp(noisy);
        EXPECT_EQ(a.initTwo, b.initTwo);
        EXPECT_EQ(a.initPart, b.initPart);
        EXPECT_EQ(a.planeCount, b.planeCount);
        EXPECT_EQ(a.colorMode, b.colorMode);
        EXPECT_EQ(a.pageMode, b.pageMode);
    }
}

TEST(ModeKey, PageModeFlagIsOneExactly) {
    // Other nonzero values, such as 2 and -1, must not count as a request.
    for (int16_t flag : std::initializer_list<int16_t>{0, 1, 2, -1}) {
        PrintSettings s = SettingsFor(0);
        s.pageModeFlag = flag;
        EXPECT_EQ(bandjet::PageModeRequested(&s), flag == 1) << flag;
    }
}

}  // namespace
}  // namespace bjtest
