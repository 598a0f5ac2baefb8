// The colour grid's fast interpolations against the plain one (the same values, sample for sample)
// and all against Little CMS's own transform of the same colours.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "colour_test_files.h"
#include "print/colour_grid.h"

namespace {

using namespace bandjet::print;

struct Transform {
    cmsHTRANSFORM handle = nullptr;
    int outputs = 3;
};

// Display P3 to sRGB (three outputs) and sRGB to the test printer's CMYK (four).
Transform MakeTransform(bool toPrinter) {
    const std::vector<uint8_t> bytes = toPrinter ? bandjet::print::testing::TestPrinterProfile()
                                                  : bandjet::print::testing::DisplayP3Profile();
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    Transform transform;
    transform.outputs = toPrinter ? 4 : 3;
    transform.handle = toPrinter ? cmsCreateTransform(srgb, TYPE_RGB_16, profile, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0)
                                 : cmsCreateTransform(profile, TYPE_RGB_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(profile);
    cmsCloseProfile(srgb);
    return transform;
}

// Rows that reach every corner case of the lookup: every 16-bit value on each axis (both ends of
// every cell among them), 8-bit samples as the readers widen them, white, black and greys, runs of
// one colour broken by a single sample, and random colours.
std::vector<std::vector<uint16_t>> TestRows() {
    std::vector<std::vector<uint16_t>> rows;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<uint16_t> row;
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint16_t others[2] = {static_cast<uint16_t>(v * 7919u), static_cast<uint16_t>(65535 - v)};
            for (int c = 0, o = 0; c < 3; ++c) row.push_back(c == axis ? static_cast<uint16_t>(v) : others[o++]);
        }
        rows.push_back(row);
    }
    std::vector<uint16_t> widened;
    for (int r = 0; r < 256; r += 5) {
        for (int g = 0; g < 256; g += 3) {
            for (int b : {0, 1, 127, 128, 254, 255, (r * 31 + g) & 255}) {
                for (int v : {r, g, b}) widened.push_back(static_cast<uint16_t>(v * 257));
            }
        }
    }
    rows.push_back(widened);
    std::vector<uint16_t> flat;
    for (int v = 0; v < 256; ++v) {
        for (int repeat = 0; repeat < 4; ++repeat) {
            const uint16_t grey = static_cast<uint16_t>(v * 257);
            flat.insert(flat.end(), {grey, grey, grey});
        }
        flat.insert(flat.end(), {65535, 65535, static_cast<uint16_t>(v * 257)});
        flat.insert(flat.end(), {65535, 65535, 65535});
    }
    rows.push_back(flat);
    std::mt19937 random(25);
    std::vector<uint16_t> mixed(3 * 20000);
    for (uint16_t& v : mixed) v = static_cast<uint16_t>(random());
    rows.push_back(mixed);
    return rows;
}

// The kernels this machine runs besides the plain one.
std::vector<GridKernel> FastKernels() {
    std::vector<GridKernel> kernels = {GridKernel::Baseline};
    if (GridKernelAvailable(GridKernel::Avx2)) kernels.push_back(GridKernel::Avx2);
    return kernels;
}

// The fast kernels give exactly the plain kernel's samples: for grids of real transforms, and for
// ones of random words, whose samples reach 0 and 65535 where the fast kernels' signed arithmetic
// turns. Rows of every length up to a few pixels reach the eight-pixel kernel's tail.
TEST(ColourGrid, FastInterpolationGivesThePlainOnesSamples) {
    std::vector<ColourGrid> grids;
    for (bool toPrinter : {false, true}) {
        Transform transform = MakeTransform(toPrinter);
        ASSERT_NE(transform.handle, nullptr);
        grids.push_back(SampleColourGrid(transform.handle, transform.outputs));
        cmsDeleteTransform(transform.handle);
    }
    for (int outputs : {3, 4}) {
        std::mt19937_64 random(outputs);
        ColourGrid grid = grids[0];
        grid.outputs = outputs;
        for (uint64_t& point : grid.points) {
            point = random();
            if (random() % 4 == 0) point = random() % 2 == 0 ? ~uint64_t{0} : 0;
            if (outputs == 3) point &= 0xFFFFFFFFFFFFull;
        }
        grids.push_back(grid);
    }
    std::vector<std::vector<uint16_t>> rows = TestRows();
    // The short rows are the ends of the longest test row, taken from a copy of it: the rows'
    // own storage moves as they grow.
    const std::vector<uint16_t> longest = rows.back();
    for (size_t width = 1; width <= 17; ++width) rows.emplace_back(longest.end() - 3 * static_cast<long>(width), longest.end());
    for (GridKernel kernel : FastKernels()) {
        for (size_t g = 0; g < grids.size(); ++g) {
            const ColourGrid& grid = grids[g];
            for (size_t r = 0; r < rows.size(); ++r) {
                const auto width = static_cast<int32_t>(rows[r].size() / 3);
                // The output rows end where their pixels do, so that a write past them is caught.
                std::vector<uint16_t> fast(static_cast<size_t>(width) * grid.outputs);
                std::vector<uint16_t> plain(fast.size());
                ApplyColourGridWith(kernel, grid, rows[r].data(), fast.data(), width);
                ApplyColourGridWith(GridKernel::Plain, grid, rows[r].data(), plain.data(), width);
                const auto differ = std::mismatch(fast.begin(), fast.end(), plain.begin());
                ASSERT_TRUE(differ.first == fast.end()) << "kernel " << static_cast<int>(kernel) << ", grid " << g
                                                        << ", row " << r << ", pixel "
                                                        << (differ.first - fast.begin()) / grid.outputs;
            }
        }
    }
}

// All kernels stay within a few 16-bit steps of Little CMS's own transform of the same colours:
// the largest met is 36 of 65535, a seventh of one step of an 8-bit sample.
TEST(ColourGrid, InterpolationStaysCloseToLittleCms) {
    constexpr int kBound = 48;
    const std::vector<std::vector<uint16_t>> rows = TestRows();
    for (bool toPrinter : {false, true}) {
        Transform transform = MakeTransform(toPrinter);
        ASSERT_NE(transform.handle, nullptr);
        const ColourGrid grid = SampleColourGrid(transform.handle, transform.outputs);
        int largest = 0;
        for (const std::vector<uint16_t>& row : rows) {
            const auto width = static_cast<int32_t>(row.size() / 3);
            std::vector<uint16_t> lcms(static_cast<size_t>(width) * grid.outputs), ours(lcms.size());
            cmsDoTransform(transform.handle, row.data(), lcms.data(), static_cast<cmsUInt32Number>(width));
            std::vector<GridKernel> kernels = FastKernels();
            kernels.push_back(GridKernel::Plain);
            for (GridKernel kernel : kernels) {
                ApplyColourGridWith(kernel, grid, row.data(), ours.data(), width);
                for (size_t i = 0; i < lcms.size(); ++i) largest = std::max(largest, std::abs(ours[i] - lcms[i]));
            }
        }
        cmsDeleteTransform(transform.handle);
        EXPECT_LE(largest, kBound) << (toPrinter ? "sRGB to the printer" : "Display P3 to sRGB");
    }
}

}  // namespace
