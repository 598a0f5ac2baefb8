// The print library's fast halftoning and packing against the plain pixel-at-a-time reference:
// the same bytes and the same ink window for both methods, every level count at every depth,
// widths on and off the kernels' group size, white, solid and random runs over several rows in
// both scan directions, and every kernel this CPU can run.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "print/halftone.h"
#include "print/raster_packing.h"
#include "reference_halftone.h"

namespace bandjet::print {
namespace {

// Rows of a pattern; a pattern decides each pixel from its place and a random draw.
using Pixel = uint16_t (*)(int32_t x, int32_t y, int32_t width, std::mt19937& random);

// Keeps the low 16 bits of one draw. The patterns share their caller's generator, so each call
// also moves on every value drawn after it.
uint16_t RandomInk(std::mt19937& random) { return static_cast<uint16_t>(random() & 0xFFFF); }

// The name goes into the failure messages. The pixel functions are lambdas without captures, which
// is what lets them convert to the plain Pixel pointer, so a pattern keeps no state of its own
// beyond the generator it is handed. The set test picks its mixes by index, so adding or
// reordering entries changes which patterns meet.
const struct Pattern {
    const char* name;
    Pixel pixel;
} kPatterns[] = {
    {"white", [](int32_t, int32_t, int32_t, std::mt19937&) -> uint16_t { return 0; }},
    {"solid", [](int32_t, int32_t, int32_t, std::mt19937&) -> uint16_t { return 65535; }},
    {"random", [](int32_t, int32_t, int32_t, std::mt19937& r) { return RandomInk(r); }},
    {"flat grey", [](int32_t, int32_t, int32_t, std::mt19937&) -> uint16_t { return 21000; }},
    {"ramp", [](int32_t x, int32_t y, int32_t width, std::mt19937&) {
         // The max keeps a row of one pixel from dividing by zero. Each row starts 977 higher and
         // wraps at 16 bits: at width 3, row 0 is 0, 32767, 65535 and row 1 is 977, 33744, 976.
         // The product needs no wider type at the widths used, as 299 * 65535 is under 20 million.
         return static_cast<uint16_t>((x * 65535 / std::max(width - 1, 1) + y * 977) & 0xFFFF);
     }},
    // Runs of white, of full ink and of random ink of every length up to 40, over group edges.
    {"runs", [](int32_t x, int32_t y, int32_t, std::mt19937& r) -> uint16_t {
         // The cycle is 13 pixels of white, 13 of full ink and 13 of random ink, and each row
         // enters it 3 pixels further on. The first change therefore falls at x = 13 in row 0, 10
         // in row 1 and 7 in row 2, which moves it across the kernels' group edges.
         const int32_t run = (x + 3 * y) / 13 % 3;
         return run == 0 ? 0 : run == 1 ? 65535 : RandomInk(r);
     }},
    {"white and full mixed", [](int32_t, int32_t, int32_t, std::mt19937& r) -> uint16_t {
         return (r() & 1) != 0 ? 65535 : 0;
     }},
    // Text: mostly white, a few short strokes of full and partial ink.
    {"text", [](int32_t x, int32_t y, int32_t, std::mt19937& r) -> uint16_t {
         // Strokes are 5 pixels wide and 55 apart, and move 5 pixels left a row: row 0 has ink at
         // 0 to 4 and 55 to 59, row 1 at 50 to 54. White pixels return before drawing, so they use
         // up no random number.
         if ((x / 5 + y) % 11 != 0) return 0;
         return (r() & 3) != 0 ? 65535 : RandomInk(r);
     }},
    {"edge pixels", [](int32_t x, int32_t y, int32_t width, std::mt19937&) -> uint16_t {
         // At width 1 the only pixel is both first and last, and the first test wins. The values
         // change with y so that the rows differ.
         return x == 0 ? static_cast<uint16_t>(30000 + y) : x == width - 1 ? static_cast<uint16_t>(50000 - y) : 0;
     }},
    {"first pixel", [](int32_t x, int32_t, int32_t, std::mt19937&) -> uint16_t { return x == 0 ? 40000 : 0; }},
    {"last pixel", [](int32_t x, int32_t, int32_t width, std::mt19937&) -> uint16_t {
         return x == width - 1 ? 65535 : 0;
     }},
    // Faint and nearly full ink: dots only once error has gathered, and the levels next to exact.
    {"faint", [](int32_t, int32_t, int32_t, std::mt19937& r) -> uint16_t { return static_cast<uint16_t>(1 + r() % 3); }},
    {"nearly full", [](int32_t, int32_t, int32_t, std::mt19937& r) -> uint16_t {
         return static_cast<uint16_t>(65532 + r() % 3);
     }},
    // Rows of ink between white rows: the errors of a row stop at a white row.
    {"white rows between", [](int32_t, int32_t y, int32_t, std::mt19937& r) -> uint16_t {
         // Of the seven rows, 1 and 4 are white. Rows 2 and 5 thus follow a white row, while 3 and
         // 6 follow an inked one.
         return y % 3 == 1 ? 0 : RandomInk(r);
     }},
};

// Groups such as 7, 8, 9 and 31, 32, 33 end a row just before, on and just after a power of two,
// where a kernel passes from whole groups to its tail. The smallest widths leave nothing but a
// tail.
constexpr int32_t kWidths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 127, 129, 255, 300};
constexpr int32_t kRows = 7;  // both scan directions, and errors carried over several rows

// A kernel this CPU lacks is left out without a message, so a pass says nothing about that kernel.
std::vector<HalftoneKernel> Kernels() {
    std::vector<HalftoneKernel> kernels;
    for (HalftoneKernel k : {HalftoneKernel::Portable, HalftoneKernel::Sse2, HalftoneKernel::Avx2}) {
        if (KernelAvailable(k)) kernels.push_back(k);
    }
    return kernels;
}

// The level count includes level 0, white, so the levels run from 0 to levelCount - 1 and fit only
// while levelCount is at most 1 << bits.
struct Depth {
    int bits;
    int levelCount;
};

// Every level count 2 .. 16 at each depth it fits.
std::vector<Depth> Depths() {
    // Gives 1 pair at one bit, 3 at two bits and 15 at four bits, 19 in all. Two levels come up at
    // each depth, since the same levels pack differently there.
    std::vector<Depth> depths;
    for (int bits : {1, 2, 4}) {
        for (int levels = 2; levels <= (1 << bits); ++levels) depths.push_back({bits, levels});
    }
    return depths;
}

// Filling the output with this value shows two things: a byte of the row that was never stored
// fails the comparison, and a guard byte that was stored to no longer holds it.
constexpr uint8_t kUnwritten = 0xA5;
constexpr size_t kGuardBytes = 3;

// Runs one pattern through the reference and the fast halftoner for kRows rows; the first
// difference fails the test.
void ExpectSameRows(Dither method, Depth depth, int32_t width, const Pattern& pattern, HalftoneKernel kernel) {
    // The seed leaves out the kernel, the method and the depth's bits, so each kernel meets the
    // same ink in the same case, and a failing case can be run again with the same values.
    std::mt19937 random(static_cast<uint32_t>(width * 131 + depth.levelCount));
    reference::Halftoner slow = reference::MakeHalftoner(method, depth.levelCount, width);
    Halftoner fast = MakeHalftoner(method, depth.levelCount, width);
    // Replaces whatever kernel MakeHalftoner chose. It has to happen before the first row, or the
    // test would not be about the kernel named in its messages.
    fast.kernel = kernel;
    const auto bytes = static_cast<size_t>(PackedBytes(width, depth.bits));
    std::vector<uint16_t> ink(static_cast<size_t>(width));
    std::vector<uint8_t> levels(static_cast<size_t>(width)), want(bytes), got(bytes + kGuardBytes);
    // The rows must run in order through the same two halftoners, because diffusion carries errors
    // from one row to the next. A difference at row y may therefore come from an error that went
    // wrong in an earlier row.
    for (int32_t y = 0; y < kRows; ++y) {
        for (int32_t x = 0; x < width; ++x) ink[static_cast<size_t>(x)] = pattern.pixel(x, y, width, random);
        // The reference works in three steps, levels, then window, then packing, where the fast
        // call below does all of it at once. Its levels are kept only to derive the expected
        // window and bytes.
        reference::HalftoneRow(slow, ink.data(), width, y, levels.data());
        InkWindow expected;
        expected.inked = reference::FindInkWindow(levels.data(), width, &expected.left, &expected.right);
        reference::PackLevels(levels.data(), width, depth.bits, want.data());

        // Refilled for each row, so that bytes left by the row before cannot pass for this one's.
        std::fill(got.begin(), got.end(), kUnwritten);
        InkWindow window;
        HalftonePackedRow(fast, ink.data(), width, y, depth.bits, got.data(), &window);
        const std::string where = std::string(pattern.name) + ", " + HalftoneKernelName(kernel) + ", " +
                                  std::to_string(depth.bits) + " bits, " + std::to_string(depth.levelCount) +
                                  " levels, width " + std::to_string(width) + ", row " + std::to_string(y);
        ASSERT_EQ(window.inked, expected.inked) << where;
        ASSERT_EQ(window.left, expected.left) << where;
        ASSERT_EQ(window.right, expected.right) << where;
        // The bytes of a blank row are not compared: the window already says there is nothing to
        // print. Its left and right are still compared above, so both sides must report a blank
        // row alike.
        if (expected.inked) {
            ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(bytes)), want) << where;
        }
        for (size_t i = bytes; i < got.size(); ++i) ASSERT_EQ(got[i], kUnwritten) << where << ": wrote past the row";
    }
}

// Only the TEST_P cases use this fixture and its parameter. The plain TESTs below share its name
// but derive from ::testing::Test, so they have no GetParam and name their methods themselves.
class FastHalftone : public ::testing::TestWithParam<Dither> {};

// For one method and one kernel this is 19 depths by 22 widths by 14 patterns, 5852 cases of seven
// rows each.
TEST_P(FastHalftone, PrintsTheReferencesBytesAndWindow) {
    for (HalftoneKernel kernel : Kernels()) {
        for (const Depth& depth : Depths()) {
            for (int32_t width : kWidths) {
                for (const Pattern& pattern : kPatterns) {
                    ExpectSameRows(GetParam(), depth, width, pattern, kernel);
                    // A failed ASSERT returns only from the helper it stands in. Without this
                    // check the sweep would go on and report a failure for each remaining case.
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The names must be unique and made of letters and digits. Whatever is not Diffusion is named
// Ordered here, so a third method would need a name of its own.
INSTANTIATE_TEST_SUITE_P(Methods, FastHalftone, ::testing::Values(Dither::Diffusion, Dither::Ordered),
                         [](const auto& info) { return info.param == Dither::Diffusion ? "Diffusion" : "Ordered"; });

// A photo-like page at A4 width: long rows of every ink, many rows.
TEST(FastHalftone, FollowsTheReferenceOverAWidePage) {
    const int32_t width = 4960;
    for (Dither method : {Dither::Diffusion, Dither::Ordered}) {
        for (HalftoneKernel kernel : Kernels()) {
            reference::Halftoner slow = reference::MakeHalftoner(method, 6, width);
            Halftoner fast = MakeHalftoner(method, 6, width);
            fast.kernel = kernel;
            std::vector<uint16_t> ink(static_cast<size_t>(width));
            std::vector<uint8_t> levels(static_cast<size_t>(width)), want(PackedBytes(width, 4)), got(want.size());
            for (int32_t y = 0; y < 40; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    // A ramp of 13 a pixel, whose values above 65535 become a run of white on even
                    // rows and of full ink on odd ones. Row 1 starts at 7919, passes 65535 at x =
                    // 4433 and wraps to 7 at x = 4776, which leaves 343 pixels of full ink
                    // between.
                    const int32_t v = (x * 13 + y * 7919) % 70000;
                    ink[static_cast<size_t>(x)] = static_cast<uint16_t>(v > 65535 ? (y % 2) * 65535 : v);
                }
                reference::HalftoneRow(slow, ink.data(), width, y, levels.data());
                reference::PackLevels(levels.data(), width, 4, want.data());
                InkWindow window;
                HalftonePackedRow(fast, ink.data(), width, y, 4, got.data(), &window);
                // The ramp puts ink in each row, so a blank window is wrong here. The window's
                // edges are left to the narrower tests.
                ASSERT_TRUE(window.inked);
                ASSERT_EQ(got, want) << HalftoneKernelName(kernel) << ", ordered " << (method == Dither::Ordered) << ", row " << y;
            }
        }
    }
}

// Errors from the row above far beyond what a page leaves, of either sign: the level may move
// several steps, and is still the reference's.
TEST(FastHalftone, TakesAnyErrorTheRowAboveLeft) {
    const int32_t width = 100;
    std::mt19937 random(5);
    for (HalftoneKernel kernel : Kernels()) {
        for (const Depth& depth : Depths()) {
            reference::Halftoner slow = reference::MakeHalftoner(Dither::Diffusion, depth.levelCount, width);
            Halftoner fast = MakeHalftoner(Dither::Diffusion, depth.levelCount, width);
            fast.kernel = kernel;
            // Dropped because the loop below writes errors straight into the buffer, which is then
            // no longer in the state MakeHalftoner left it.
            fast.errorClear = false;
            for (int32_t x = 0; x < width; ++x) {
                // Gives -300000 to 300000, over four times the full ink of 65535 either way. The
                // cast comes before the subtraction, which would otherwise wrap in unsigned
                // arithmetic.
                const int32_t error = static_cast<int32_t>(random() % 600001) - 300000;
                // The error for pixel x lies at x + 1, as the buffer has a cell in front of the
                // first pixel. Both sides must get the same value.
                slow.error[static_cast<size_t>(x) + 1] = fast.error[static_cast<size_t>(x) + 1] = error;
            }
            std::vector<uint16_t> ink(static_cast<size_t>(width));
            for (auto& amount : ink) amount = static_cast<uint16_t>(random() % 65536);
            std::vector<uint8_t> levels(static_cast<size_t>(width)), want(PackedBytes(width, depth.bits)),
                got(want.size());
            // The ink stays the same for all three rows. Only row 0 meets the planted errors
            // themselves; the later rows meet what it passed on.
            for (int32_t y = 0; y < 3; ++y) {
                reference::HalftoneRow(slow, ink.data(), width, y, levels.data());
                reference::PackLevels(levels.data(), width, depth.bits, want.data());
                InkWindow window;
                HalftonePackedRow(fast, ink.data(), width, y, depth.bits, got.data(), &window);
                ASSERT_EQ(got, want) << HalftoneKernelName(kernel) << ", " << depth.levelCount << " levels, row " << y;
            }
        }
    }
}

// A set of planes halftoned together, each with its own pattern, level count and (with
// farErrors) errors left by the row above far beyond what a page leaves: every plane gets the
// reference's bytes and window, and nothing is written past a row.
void ExpectSameSetRows(int count, int bits, const int* levelCounts, const Pattern* const* patterns, int32_t width,
                       HalftoneKernel kernel, bool farErrors) {
    // Bits and kernel are not part of the seed. With farErrors the planted errors are drawn first,
    // so the random patterns then give other ink than without them.
    std::mt19937 random(static_cast<uint32_t>(width * 7 + count));
    const auto bytes = static_cast<size_t>(PackedBytes(width, bits));
    std::vector<reference::Halftoner> slow;
    std::vector<Halftoner> fast;
    for (int p = 0; p < count; ++p) {
        slow.push_back(reference::MakeHalftoner(Dither::Diffusion, levelCounts[p], width));
        fast.push_back(MakeHalftoner(Dither::Diffusion, levelCounts[p], width));
        fast.back().kernel = kernel;
        if (!farErrors) continue;
        fast.back().errorClear = false;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t error = static_cast<int32_t>(random() % 600001) - 300000;
            slow.back().error[static_cast<size_t>(x) + 1] = fast.back().error[static_cast<size_t>(x) + 1] = error;
        }
    }
    std::vector<std::vector<uint16_t>> ink(static_cast<size_t>(count), std::vector<uint16_t>(static_cast<size_t>(width)));
    std::vector<std::vector<uint8_t>> got(static_cast<size_t>(count), std::vector<uint8_t>(bytes + kGuardBytes));
    std::vector<uint8_t> levels(static_cast<size_t>(width)), want(bytes);
    // Only the first count entries of these arrays are set, so the call must not look at the rest.
    Halftoner* halftoners[kPlaneSetSize];
    const uint16_t* rows[kPlaneSetSize];
    uint8_t* packed[kPlaneSetSize];
    for (int p = 0; p < count; ++p) {
        // These pointers are taken once the vectors are complete, since a later push_back could
        // move the halftoners and leave the pointers dangling.
        halftoners[p] = &fast[static_cast<size_t>(p)];
        rows[p] = ink[static_cast<size_t>(p)].data();
        packed[p] = got[static_cast<size_t>(p)].data();
    }
    for (int32_t y = 0; y < kRows; ++y) {
        for (int p = 0; p < count; ++p) {
            auto& row = ink[static_cast<size_t>(p)];
            // The planes draw from one generator in turn, so the random ink of a plane depends on
            // the patterns of the planes before it.
            for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = patterns[p]->pixel(x, y, width, random);
            std::fill(got[static_cast<size_t>(p)].begin(), got[static_cast<size_t>(p)].end(), kUnwritten);
        }
        InkWindow windows[kPlaneSetSize];
        // One call advances every plane by a row, while the loop below takes the reference through
        // them one by one. A plane that picked up another's errors or levels would differ there.
        HalftonePackedRows(halftoners, rows, count, width, y, bits, packed, windows);
        for (int p = 0; p < count; ++p) {
            // The levels and the wanted bytes are shared buffers, overwritten for each plane, so
            // each plane has to be checked before the next is halftoned.
            reference::HalftoneRow(slow[static_cast<size_t>(p)], ink[static_cast<size_t>(p)].data(), width, y, levels.data());
            InkWindow expected;
            expected.inked = reference::FindInkWindow(levels.data(), width, &expected.left, &expected.right);
            reference::PackLevels(levels.data(), width, bits, want.data());
            const std::string where = std::string(HalftoneKernelName(kernel)) + ", plane " + std::to_string(p) + " of " +
                                      std::to_string(count) + " (" + patterns[p]->name + ", " +
                                      std::to_string(levelCounts[p]) + " levels), " + std::to_string(bits) +
                                      " bits, width " + std::to_string(width) + ", row " + std::to_string(y) +
                                      (farErrors ? ", far errors" : "");
            const auto& out = got[static_cast<size_t>(p)];
            ASSERT_EQ(windows[p].inked, expected.inked) << where;
            ASSERT_EQ(windows[p].left, expected.left) << where;
            ASSERT_EQ(windows[p].right, expected.right) << where;
            if (expected.inked) {
                ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(bytes)), want) << where;
            }
            for (size_t i = bytes; i < out.size(); ++i) ASSERT_EQ(out[i], kUnwritten) << where << ": wrote past the row";
        }
    }
}

// Sets of 2, 3 and 4 planes at each depth, every pattern in every lane beside others, the level
// counts differing from plane to plane.
TEST(FastHalftone, HalftonesASetOfPlanesAsEachAlone) {
    constexpr int kPatternCount = static_cast<int>(std::size(kPatterns));
    for (HalftoneKernel kernel : Kernels()) {
        for (int bits : {1, 2, 4}) {
            for (int count = 2; count <= kPlaneSetSize; ++count) {
                for (int32_t width : {1, 15, 16, 17, 33, 100, 129}) {
                    for (int k = 0; k < kPatternCount; ++k) {
                        const Pattern* patterns[kPlaneSetSize];
                        int levelCounts[kPlaneSetSize];
                        for (int p = 0; p < count; ++p) {
                            // A step of 5 through 14 patterns never repeats within a set: k = 0
                            // gives white, runs, last pixel and solid. As k runs over all 14, each
                            // pattern visits each lane.
                            patterns[p] = &kPatterns[(k + 5 * p) % kPatternCount];
                            // Cycles through the counts that fit the depth: at two bits and k = 0
                            // the planes get 2, 3, 4 and 2 levels. At one bit the remainder is 0,
                            // so each plane has two.
                            levelCounts[p] = 2 + (k + p) % ((1 << bits) - 1);
                        }
                        for (bool far : {false, true}) {
                            ExpectSameSetRows(count, bits, levelCounts, patterns, width, kernel, far);
                            if (HasFatalFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

// Levels with bits above the depth, sparse ink and blank lines, every width up to 300.
TEST(FastPacking, PacksAndFindsTheWindowAsTheReferenceDoes) {
    std::mt19937 random(7);
    for (int bits : {1, 2, 4}) {
        for (int32_t width = 1; width <= 300; ++width) {
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<uint8_t> levels(static_cast<size_t>(width), 0);
                for (auto& level : levels) {
                    const auto draw = static_cast<uint32_t>(random());
                    // Kind 0 is a blank row and kind 1 has any byte at all, with bits above the
                    // depth. Kinds 2 and 3 have about one pixel in 17 inked, at a level from 1 to
                    // 15.
                    level = kind == 0 ? 0 : kind == 1 ? static_cast<uint8_t>(draw & 0xFF)
                                          : (draw % 17 == 0 ? static_cast<uint8_t>(1 + draw % 15) : 0);
                }
                // Forces ink onto the last pixel, so the window's right edge lies in the row's
                // tail even when the rest is blank.
                if (kind == 3) levels[static_cast<size_t>(width - 1)] = 1;
                const std::string where = std::to_string(bits) + " bits, width " + std::to_string(width) + ", kind " +
                                          std::to_string(kind);
                const auto bytes = static_cast<size_t>(PackedBytes(width, bits));
                std::vector<uint8_t> want(bytes), got(bytes + kGuardBytes, kUnwritten);
                reference::PackLevels(levels.data(), width, bits, want.data());
                // Unqualified names here are the print library's functions; the reference ones are
                // always called with their namespace.
                PackLevels(levels.data(), width, bits, got.data());
                ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(bytes)), want) << where;
                for (size_t i = bytes; i < got.size(); ++i) ASSERT_EQ(got[i], kUnwritten) << where;

                InkWindow expected, found;
                expected.inked = reference::FindInkWindow(levels.data(), width, &expected.left, &expected.right);
                found.inked = FindInkWindow(levels.data(), width, &found.left, &found.right);
                ASSERT_EQ(found.inked, expected.inked) << where;
                ASSERT_EQ(found.left, expected.left) << where;
                ASSERT_EQ(found.right, expected.right) << where;

                // On packed bytes the window is that of the levels as packed: their low bits.
                std::vector<uint8_t> low(levels);
                // A second expected window is needed because packing can lose ink: level 2 at one
                // bit keeps only its low bit, 0, so it is not blank as a level but is white once
                // packed.
                for (auto& level : low) level = static_cast<uint8_t>(level & ((1 << bits) - 1));
                InkWindow lowWindow;
                lowWindow.inked = reference::FindInkWindow(low.data(), width, &lowWindow.left, &lowWindow.right);
                const InkWindow packed = FindPackedInkWindow(want.data(), width, bits);
                ASSERT_EQ(packed.inked, lowWindow.inked) << where;
                ASSERT_EQ(packed.left, lowWindow.left) << where;
                ASSERT_EQ(packed.right, lowWindow.right) << where;
            }
        }
    }
}

// Packed pixels placed at every offset of a byte equal the same pixels unpacked, shifted and
// packed again, whatever the source holds past its last pixel.
TEST(FastPacking, PlacesPackedPixelsAsUnpackingAndPackingDoes) {
    std::mt19937 random(11);
    for (int bits : {1, 2, 4}) {
        const int perByte = 8 / bits;
        for (int32_t width = 1; width <= 70; ++width) {
            // Goes past two whole bytes even at one bit a pixel, so the tests cover each position
            // within a byte and also blank bytes in front of the pixels.
            for (int32_t offset = 0; offset <= 19; ++offset) {
                std::vector<uint8_t> source(static_cast<size_t>(PackedBytes(width, bits)));
                // The random bytes also fill the bits after the last pixel, so any of them carried
                // into the output would show against the levels, which take only width pixels.
                for (auto& byte : source) byte = static_cast<uint8_t>(random());
                std::vector<uint8_t> levels(static_cast<size_t>(offset + width), 0);
                for (int32_t x = 0; x < width; ++x) {
                    // The first pixel of a byte sits in its highest bits: at two bits a pixel the
                    // shifts are 6, 4, 2 and 0.
                    const int shift = 8 - bits * (x % perByte + 1);
                    levels[static_cast<size_t>(offset + x)] =
                        static_cast<uint8_t>((source[static_cast<size_t>(x / perByte)] >> shift) & ((1 << bits) - 1));
                }
                const auto bytes = static_cast<size_t>(PackedBytes(offset + width, bits));
                std::vector<uint8_t> want(bytes), got(bytes + kGuardBytes, kUnwritten);
                reference::PackLevels(levels.data(), offset + width, bits, want.data());
                // The output holds kUnwritten beforehand, so the blank pixels before the offset
                // must be written too, not taken as already clear. Eight solid one-bit pixels at
                // offset 3 make the first byte 0x1F.
                PlacePackedPixels(source.data(), width, offset, bits, got.data());
                const std::string where = std::to_string(bits) + " bits, width " + std::to_string(width) + ", offset " +
                                          std::to_string(offset);
                ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(bytes)), want) << where;
                for (size_t i = bytes; i < got.size(); ++i) ASSERT_EQ(got[i], kUnwritten) << where;
            }
        }
    }
}

}  // namespace
}  // namespace bandjet::print
