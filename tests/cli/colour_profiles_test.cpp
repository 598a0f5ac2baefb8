// Colour management: pictures with embedded ICC profiles print as the same colours converted
// beforehand by Little CMS's own tools, an output profile puts the inks where transicc puts
// them, and pictures without profiles print the streams they always did.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "bandjet/input_job.h"
#include "cli_fixture.h"
#include "colour_test_files.h"
#include "decode/stream_decoder.h"
#include "print/colour_profiles.h"

namespace bandjet::print::testing {
namespace {

namespace fs = std::filesystem;
using bandjet::testing::CommandLine;
using bandjet::testing::Outcome;
using bandjet::testing::ReadFile;

constexpr int32_t kPatch = 64;   // patch side in pixels
constexpr int32_t kInset = 12;   // coverage is measured inside this margin, clear of the edges
// PatchCoverage finds a patch by its index alone, so a picture it measures must be laid out with
// this column count. The twelve P3 colours fill two rows and the fourteen sRGB colours take three,
// the last of them partly empty.
constexpr int kColumns = 6;
// Error diffusion keeps a patch's mean ink to about a percent; colours told apart differ more.
constexpr double kNoise = 0.03;

// Mode 24 prints C, M, Y and K at one bit each; mode 97 is C M Y K k at two bits.
constexpr int32_t kColourK = 24;
constexpr int32_t kColourKk = 97;

// Debian's icc-profiles-free sRGB, made by other means than Little CMS's built-in one.
constexpr const char* kFreeSrgbProfile = "/usr/share/color/icc/sRGB.icc";

// An empty error means the run went through. When the mode is unknown or the inputs are refused,
// stream and run stay as constructed, so callers look at error before they read either.
struct Printed {
    std::string error;
    std::vector<uint8_t> stream;
    InputJob run;
};

// Prints the inputs in-process, through the colour management when profiles is not null.
Printed PrintFiles(const std::vector<std::string>& inputs, int32_t modeIndex, ColourProfiles* profiles) {
    Printed printed;
    JobOptions options;
    if (!DescribeMode(modeIndex, &options.mode)) {
        printed.error = "no mode";
        return printed;
    }
    // The job copies its stream straight into the result being built, so this pointer has to hold
    // until RunInputJob returns and no longer.
    options.streamCopy = &printed.stream;
    options.colour = profiles;
    int32_t width = 0;
    // This has to come before the run because it works out the width that RunInputJob is given. A
    // refusal here ends the attempt before anything is opened.
    printed.error = CheckInputs(options, inputs, PageSizing{}, &width);
    if (!printed.error.empty()) return printed;
    // The job needs a file to write to, but the tests read the stream copy, so the file's own
    // bytes are thrown away.
    std::FILE* sink = std::fopen("/dev/null", "wb");
    printed.error = RunInputJob(options, inputs, PageSizing{}, width, sink, &printed.run);
    std::fclose(sink);
    return printed;
}

// Mean ink (0 to 1) of every plane inside every patch of the first page.
std::vector<std::vector<double>> PatchCoverage(const Printed& printed, int32_t modeIndex, size_t patches) {
    PrintMode mode;
    EXPECT_TRUE(DescribeMode(modeIndex, &mode));
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    // The decoder takes one bit depth for the whole stream and gets that of plane 0, while the
    // measuring below asks each plane for its own.
    options.bitsPerPixel = mode.planes[0].bitsPerPixel;
    const decode::DecodeResult decoded = decode::DecodeStream(printed.stream.data(), printed.stream.size(), options);
    EXPECT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    // The table is sized before decoding is checked, so a failed decode still returns a row for
    // every patch and a column for every plane. Callers can index it without a bounds check, and
    // the expectation above has already marked the test as failed.
    std::vector<std::vector<double>> coverage(patches, std::vector<double>(static_cast<size_t>(mode.sourcePlanes), 0));
    if (decoded.error || decoded.pages.empty()) return coverage;
    const decode::DecodedPage& page = decoded.pages[0];
    for (size_t i = 0; i < patches; ++i) {
        // Patches run left to right and then down: patch 7 is in column 1 of row 1, so its corner
        // is at x 64, y 64.
        const int32_t x0 = static_cast<int32_t>(i % kColumns) * kPatch, y0 = static_cast<int32_t>(i / kColumns) * kPatch;
        for (int p = 0; p < mode.sourcePlanes; ++p) {
            const int bits = mode.planes[p].bitsPerPixel;
            const int top = mode.planes[p].levelCount - 1;
            double sum = 0;
            int count = 0;
            for (int32_t y = y0 + kInset; y < y0 + kPatch - kInset; ++y) {
                // The pixel is counted in the loop's own step, which a continue still reaches.
                // Places beyond the decoded lines or past the end of a short line therefore count
                // as paper without ink, and the divisor is the full 40 by 40, or 1600.
                for (int32_t x = x0 + kInset; x < x0 + kPatch - kInset; ++x, ++count) {
                    const auto& lines = page.planes[static_cast<size_t>(p)].lines;
                    if (static_cast<size_t>(y) >= lines.size()) continue;
                    const size_t bit = static_cast<size_t>(x) * bits;
                    const std::vector<uint8_t>& line = lines[static_cast<size_t>(y)];
                    if (bit / 8 >= line.size()) continue;
                    // Pixels are packed from the high bit down. With two bits a pixel, x = 5
                    // starts at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4, and the
                    // mask 3 keeps the two bits wanted.
                    const int level = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                    // Dividing by the plane's highest level puts planes of different depths on one
                    // scale: with four levels, level 1 adds a third of full ink.
                    sum += static_cast<double>(level) / top;
                }
            }
            coverage[i][static_cast<size_t>(p)] = sum / count;
        }
    }
    return coverage;
}

// Returns the worst single plane of the worst patch, not an average, so one wrong ink cannot hide
// among many right ones. The loops follow a's shape, so b must have at least as many patches and
// planes.
double LargestDifference(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    double largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t p = 0; p < a[i].size(); ++p) largest = std::max(largest, std::fabs(a[i][p] - b[i][p]));
    }
    return largest;
}

// Little CMS's transicc over the values given, one colour a line; its numbers back.
std::vector<std::vector<double>> Transicc(const std::string& flags, const std::vector<std::vector<double>>& values,
                                          const fs::path& scratch) {
    const fs::path in = scratch / "transicc-in.txt";
    {
        // The inner block closes the stream, which flushes the values to disk before transicc
        // opens the file. Each call overwrites the same file, so calls sharing a folder must
        // follow one another.
        std::ofstream text(in);
        for (const auto& v : values) {
            for (double x : v) text << x << ' ';
            text << '\n';
        }
    }
    // The -n flag makes transicc's output terse, without prompts or labels, so that the lines can
    // be read back as plain numbers. Its error output is dropped.
    const std::string command = "transicc -n " + flags + " < '" + in.string() + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<double>> results;
    // An empty result is how a failure shows; the callers compare the number of predicted rows
    // with the number of colours sent.
    if (pipe == nullptr) return results;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::vector<double> numbers;
        // Reading stops at the first field that is not a number. A line that yields none is
        // skipped, so blank lines do not shift the results against the inputs.
        for (double x; fields >> x;) numbers.push_back(x);
        if (!numbers.empty()) results.push_back(numbers);
    }
    pclose(pipe);
    return results;
}

// Straight-line distance between two Lab colours, each needing at least three numbers: (50, 10, 0)
// and (50, 13, 4) are 5 apart.
double DeltaE(const std::vector<double>& a, const std::vector<double>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class ColourFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    bandjet::testing::ScratchFolder scratch_{"bandjet-colour"};
    // Initialised from scratch_, so it must stay declared after it: members are constructed in the
    // order of their declaration.
    const fs::path dir_ = scratch_.Folder();
};

// Display P3 colours: saturated ones beyond sRGB, ones inside it, greys.
const std::vector<std::vector<uint8_t>> kP3Colours = {
    {220, 40, 30}, {40, 200, 60}, {30, 60, 210}, {240, 210, 40}, {140, 40, 170}, {60, 200, 220},
    {255, 0, 0},   {0, 255, 0},   {200, 120, 90}, {128, 128, 128}, {30, 30, 30},  {250, 250, 250},
};

// The same patches are printed twice, once converted to sRGB by tificc beforehand and once with
// the P3 profile embedded, and the inks are compared as patch means. Streams are not compared
// here, since a rounding step between the two conversions can move single dots.
TEST_F(ColourFiles, DisplayP3PicturesPrintAsTheirColoursConvertedToSrgbBeforehand) {
    const Picture8 picture = PatchPicture(kP3Colours, PixelKind::Rgb, kPatch, kColumns);
    const std::vector<uint8_t> p3 = DisplayP3Profile();
    WriteBytes(Path("p3.icc"), p3);
    WriteTiff(Path("p3.tif"), picture, p3);
    WriteTiff(Path("bare.tif"), picture, {});  // the same numbers, read as sRGB
    // The reference: Little CMS's own TIFF converter turns the P3 numbers into sRGB ones.
    const std::string tificc = "tificc -t0 -i '" + Path("p3.icc") + "' '" + Path("bare.tif") + "' '" +
                               Path("srgb.tif") + "' >/dev/null 2>&1";
    // Only the input profile is named, because tificc's output defaults to sRGB. Without the
    // converted file there is no reference, so a failure stops the test here.
    ASSERT_EQ(std::system(tificc.c_str()), 0) << tificc;
    ColourProfiles profiles;
    ASSERT_EQ(StartColourProfiles(profiles, "", RenderingIntent::Perceptual), "");
    const Printed reference = PrintFiles({Path("srgb.tif")}, kColourK, &profiles);
    ASSERT_EQ(reference.error, "");
    const auto expected = PatchCoverage(reference, kColourK, kP3Colours.size());

    // The profile's three ways into a file, JPEG's spread over several markers.
    const std::vector<uint8_t> padded = DisplayP3Profile(150000);
    WritePng(Path("p3.png"), picture, p3);
    // The padded profile is too long for one JPEG marker, so the reader has to join the pieces
    // before it can use them.
    WriteJpeg(Path("p3.jpg"), picture, padded);
    for (const char* name : {"p3.tif", "p3.png", "p3.jpg"}) {
        SCOPED_TRACE(name);
        const Printed printed = PrintFiles({Path(name)}, kColourK, &profiles);
        ASSERT_EQ(printed.error, "");
        // The text after the assertion is evaluated only when it fails, which is when there is a
        // first warning to show.
        ASSERT_EQ(printed.run.colourWarnings.size(), 0u) << printed.run.colourWarnings[0];
        // Where no note was recorded, at(0) throws, and the test framework reports the exception
        // as a failure of this test.
        EXPECT_NE(printed.run.colourNotes.at(0).find("embedded 'Display P3' to sRGB"), std::string::npos)
            << printed.run.colourNotes[0];
        EXPECT_LE(LargestDifference(PatchCoverage(printed, kColourK, kP3Colours.size()), expected), kNoise);
    }
    // Read as sRGB, the same numbers print visibly other inks.
    const Printed bare = PrintFiles({Path("bare.tif")}, kColourK, &profiles);
    // Guards the comparisons above against passing for nothing: if embedded profiles were ignored,
    // these inks would equal the expected ones. One plane of one patch has to differ by more than
    // 0.12.
    EXPECT_GT(LargestDifference(PatchCoverage(bare, kColourK, kP3Colours.size()), expected), 4 * kNoise);
}

// sRGB colours printed through the test printer's profile.
const std::vector<std::vector<uint8_t>> kSrgbColours = {
    {230, 50, 40}, {50, 180, 70},  {40, 80, 200},  {240, 220, 60}, {150, 60, 160}, {70, 190, 210},
    {200, 140, 100}, {128, 128, 128}, {40, 40, 40}, {210, 210, 210}, {90, 30, 20},  {20, 60, 40},
    {255, 255, 255}, {0, 0, 0},
};

// Two checks are made on each printed patch: its inks against the CMYK that transicc predicts, and
// the Lab colour of those measured inks against the Lab colour of the prediction.
TEST_F(ColourFiles, OutputProfilePutsTheInksWhereTransiccDoes) {
    WriteBytes(Path("printer.icc"), TestPrinterProfile());
    WritePng(Path("patches.png"), PatchPicture(kSrgbColours, PixelKind::Rgb, kPatch, kColumns), {});
    std::vector<std::vector<double>> rgb;
    for (const auto& c : kSrgbColours) rgb.push_back({double(c[0]), double(c[1]), double(c[2])});
    const std::string printer = "'" + Path("printer.icc") + "'";
    const auto predicted = Transicc("-t0 -i '*sRGB' -o " + printer, rgb, dir_);  // CMYK in percent
    ASSERT_EQ(predicted.size(), kSrgbColours.size());
    // Sends the predicted inks back through the profile to get the colour they should make on
    // paper, which is what the measured inks are judged against.
    const auto predictedLab = Transicc("-t0 -i " + printer + " -o '*Lab'", predicted, dir_);

    ColourProfiles profiles;
    ASSERT_EQ(StartColourProfiles(profiles, Path("printer.icc"), RenderingIntent::Perceptual), "");
    EXPECT_EQ(DescribeColourProfiles(profiles), "output profile 'bandjet test printer', perceptual intent");
    // Colour mode 3 prints the profile's K on K; mode 4 puts the black of coloured pixels on k.
    struct ModeCase {
        int32_t mode;
        // Index into the mode's planes where the profile's black is expected: 3 is K, and 4 is k
        // in the mode that has both.
        int blackPlane;
        // A plane that must carry no ink at all, or -1 where the mode has no such plane.
        int emptyPlane;
    };
    for (const ModeCase& mode : {ModeCase{kColourK, 3, -1}, ModeCase{kColourKk, 4, 3}}) {
        SCOPED_TRACE("mode " + std::to_string(mode.mode));
        const Printed printed = PrintFiles({Path("patches.png")}, mode.mode, &profiles);
        ASSERT_EQ(printed.error, "");
        const auto coverage = PatchCoverage(printed, mode.mode, kSrgbColours.size());
        std::vector<std::vector<double>> measured;
        for (size_t i = 0; i < coverage.size(); ++i) {
            // Gathers the inks in the profile's order of C, M, Y and black, whichever plane the
            // mode prints the black on.
            const std::vector<double> inks = {coverage[i][0], coverage[i][1], coverage[i][2],
                                              coverage[i][static_cast<size_t>(mode.blackPlane)]};
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(inks[c], predicted[i][c] / 100, kNoise) << "patch " << i << " ink " << c;
            if (mode.emptyPlane >= 0) {
                // Compared with exactly zero, without the noise allowance, and for the grey and
                // black patches too: a single dot on K inside a measured area fails.
                EXPECT_EQ(coverage[i][static_cast<size_t>(mode.emptyPlane)], 0) << "patch " << i;
            }
            measured.push_back({inks[0] * 100, inks[1] * 100, inks[2] * 100, inks[3] * 100});
        }
        const auto measuredLab = Transicc("-t0 -i " + printer + " -o '*Lab'", measured, dir_);
        ASSERT_EQ(measuredLab.size(), predictedLab.size());
        for (size_t i = 0; i < measuredLab.size(); ++i) {
            // Four inks can each be within the allowance and still add up to a visible shift, so
            // the resulting colour has a limit of its own.
            EXPECT_LT(DeltaE(measuredLab[i], predictedLab[i]), 3.0) << "patch " << i;
        }
    }
    // White paper stays free of ink (Little CMS's own transform puts white on the paper's white
    // exactly, where transicc's leaves a trace of the profile's grid for halftoning to scatter).
    WritePng(Path("white.png"), PatchPicture({{255, 255, 255}}, PixelKind::Rgb, 600, 1), {});
    const Printed white = PrintFiles({Path("white.png")}, kColourK, &profiles);
    ASSERT_EQ(white.error, "");
    // A mean within the allowance would let a thin scatter of dots pass, so this asks that the
    // white page produced no lines at all.
    EXPECT_EQ(white.run.result.linesProduced, 0);
    // The built-in separation puts the inks elsewhere: the profile is what moved them.
    const Printed builtIn = PrintFiles({Path("patches.png")}, kColourK, nullptr);
    const Printed profiled = PrintFiles({Path("patches.png")}, kColourK, &profiles);
    EXPECT_GT(LargestDifference(PatchCoverage(builtIn, kColourK, kSrgbColours.size()),
                                PatchCoverage(profiled, kColourK, kSrgbColours.size())),
              4 * kNoise);
}

TEST_F(ColourFiles, CmykWithItsOwnProfileGoesToTheOutputProfileAndOtherwiseAsGiven) {
    // CMYK inks with the test printer as their own profile, and the sRGB profile as the output's
    // stand-in is refused: the output profile must be CMYK.
    const std::vector<std::vector<uint8_t>> inks = {{200, 20, 10, 0}, {10, 180, 200, 40}, {0, 0, 0, 200}, {90, 90, 90, 90}};
    const std::vector<uint8_t> printerProfile = TestPrinterProfile();
    WriteBytes(Path("printer.icc"), printerProfile);
    const Picture8 picture = PatchPicture(inks, PixelKind::Cmyk, kPatch, kColumns);
    WriteTiff(Path("cmyk.tif"), picture, printerProfile);
    WriteTiff(Path("bare.tif"), picture, {});
    ColourProfiles plain;
    ASSERT_EQ(StartColourProfiles(plain, "", RenderingIntent::Perceptual), "");
    // With no output profile there is nothing to convert CMYK to, so the embedded profile must
    // leave the inks untouched. The next comparison can therefore be of whole streams, byte for
    // byte, against the bare picture printed without colour management.
    const Printed given = PrintFiles({Path("cmyk.tif")}, kColourK, &plain);
    ASSERT_EQ(given.error, "");
    EXPECT_EQ(given.stream, PrintFiles({Path("bare.tif")}, kColourK, nullptr).stream);

    ColourProfiles profiles;
    ASSERT_EQ(StartColourProfiles(profiles, Path("printer.icc"), RenderingIntent::Relative), "");
    std::vector<std::vector<double>> percent;
    // Turns 0 to 255 into the percentages transicc uses for inks: 200 / 2.55 is about 78.4.
    for (const auto& c : inks) percent.push_back({c[0] / 2.55, c[1] / 2.55, c[2] / 2.55, c[3] / 2.55});
    const std::string printer = "'" + Path("printer.icc") + "'";
    // The flag -t1 asks for the relative colorimetric intent, matching the one the profiles were
    // started with. Going from a profile to itself still changes the inks, because the way back
    // picks its own black: by the test printer's formulas, K alone at 78 percent comes back as
    // about 64 percent of C, M and Y with 40 of K.
    const auto predicted = Transicc("-t1 -i " + printer + " -o " + printer, percent, dir_);
    ASSERT_EQ(predicted.size(), inks.size());
    const Printed converted = PrintFiles({Path("cmyk.tif")}, kColourK, &profiles);
    ASSERT_EQ(converted.error, "");
    EXPECT_NE(converted.run.colourNotes.at(0).find("to the output profile"), std::string::npos);
    const auto coverage = PatchCoverage(converted, kColourK, inks.size());
    for (size_t i = 0; i < inks.size(); ++i) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(coverage[i][c], predicted[i][c] / 100, kNoise) << "patch " << i;
    }
    // Without a profile of its own, CMYK prints as given even with an output profile.
    EXPECT_EQ(PrintFiles({Path("bare.tif")}, kColourK, &profiles).stream, given.stream);
}

TEST_F(ColourFiles, PicturesWithoutProfilesPrintTheStreamsTheyAlwaysDid) {
    // These patches are 40 pixels wide, not kPatch, so PatchCoverage cannot measure them; this
    // test compares whole streams instead.
    const Picture8 rgb = PatchPicture(kSrgbColours, PixelKind::Rgb, 40, kColumns);
    const Picture8 cmyk = PatchPicture({{200, 20, 10, 0}, {0, 0, 0, 200}}, PixelKind::Cmyk, 40, kColumns);
    WritePng(Path("rgb.png"), rgb, {});
    WriteJpeg(Path("rgb.jpg"), rgb, {});
    WriteTiff(Path("rgb.tif"), rgb, {});
    WriteTiff(Path("cmyk.tif"), cmyk, {});
    WriteJpeg(Path("cmyk.jpg"), cmyk, {});
    std::ofstream(Path("grey.pgm"), std::ios::binary) << "P2 4 2 255 0 64 128 255 255 255 0 0\n";
    // An sRGB profile other than Little CMS's own (as other programs embed them) is sRGB too.
    std::ifstream srgbFile(kFreeSrgbProfile, std::ios::binary);
    // The extra brackets round the first argument keep this from being read as the declaration of
    // a function.
    const std::vector<uint8_t> srgb((std::istreambuf_iterator<char>(srgbFile)), std::istreambuf_iterator<char>());
    // WritePng adds no chunk for an empty profile, so a missing system file would quietly turn the
    // srgb.png case into a second rgb.png.
    ASSERT_FALSE(srgb.empty()) << kFreeSrgbProfile;
    WritePng(Path("srgb.png"), rgb, srgb);
    ColourProfiles profiles;
    ASSERT_EQ(StartColourProfiles(profiles, "", RenderingIntent::Perceptual), "");
    for (const char* name : {"rgb.png", "rgb.jpg", "rgb.tif", "cmyk.tif", "cmyk.jpg", "grey.pgm", "srgb.png"}) {
        for (int32_t mode : {kDefaultModeIndex, kColourK, kColourKk}) {
            SCOPED_TRACE(std::string(name) + " in mode " + std::to_string(mode));
            // The yardstick is a run without any colour management. The picture with the embedded
            // sRGB profile has no such run of its own and is held to the one without a profile.
            const Printed before = PrintFiles({Path(name == std::string("srgb.png") ? "rgb.png" : name)}, mode, nullptr);
            const Printed after = PrintFiles({Path(name)}, mode, &profiles);
            ASSERT_EQ(before.error, "");
            // Two empty streams would compare as equal, so the yardstick must hold something.
            ASSERT_FALSE(before.stream.empty());
            EXPECT_EQ(after.stream, before.stream);
            EXPECT_TRUE(after.run.colourWarnings.empty());
        }
    }
}

class ColourCommand : public CommandLine {};

TEST_F(ColourCommand, BrokenProfilesAreAWarningAndThePicturePrintsWithoutThem) {
    const fs::path dir = dir_;
    const Picture8 picture = PatchPicture(kP3Colours, PixelKind::Rgb, 16, kColumns);
    // Bytes that are no profile, and a profile for the wrong kind of picture.
    std::vector<uint8_t> garbage(600);
    // A fixed pattern, starting 11, 48, 85, gives the same bytes on each run, so a failure can be
    // repeated.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<uint8_t> cmykProfile = TestPrinterProfile();
    struct Case {
        const char* name;
        // A plain function pointer holds WriteTiff itself as well as the two lambdas below, which
        // convert to it because they capture nothing.
        void (*write)(const std::string&, const Picture8&, const std::vector<uint8_t>&);
        const std::vector<uint8_t>* profile;
    };
    const auto png = [](const std::string& path, const Picture8& p, const std::vector<uint8_t>& profile) {
        WritePng(path, p, profile);
    };
    const auto jpeg = [](const std::string& path, const Picture8& p, const std::vector<uint8_t>& profile) {
        WriteJpeg(path, p, profile);
    };
    const Case cases[] = {
        {"bad.png", png, &garbage}, {"bad.jpg", jpeg, &garbage}, {"bad.tif", WriteTiff, &garbage},
        {"cmyk.tif", WriteTiff, &cmykProfile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write((dir / c.name).string(), picture, *c.profile);
        // Rewritten for each case by that case's own writer, so a JPEG is compared with a JPEG and
        // its coding losses are the same on both sides.
        c.write((dir / "plain").string(), picture, {});
        const Outcome plain = Bandjet("print plain -o plain.prn");
        ASSERT_EQ(plain.status, 0) << plain.err;
        const Outcome run = Bandjet(std::string("print ") + c.name + " -o out.prn");
        // An unusable embedded profile is worth a warning but not a failure: the command still has
        // to exit with 0.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(std::string("bandjet print: warning: ") + c.name + " page 1: its"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("ICC profile"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; printed as sRGB"), std::string::npos) << run.err;
        // Equal files prove the warning's words: the picture printed just as one without a profile
        // does.
        EXPECT_EQ(ReadFile(dir / "out.prn"), ReadFile(dir / "plain.prn"));
    }
}

TEST_F(ColourCommand, VerboseNamesTheProfilesAndTheIntent) {
    const fs::path dir = dir_;
    WriteBytes((dir / "printer.icc").string(), TestPrinterProfile());
    // A Display P3 profile in spite of the file's name. The refusal below depends only on its
    // being RGB.
    WriteBytes((dir / "srgb-like.icc").string(), DisplayP3Profile());
    WritePng((dir / "p3.png").string(), PatchPicture(kP3Colours, PixelKind::Rgb, 8, kColumns), DisplayP3Profile());
    const Outcome run = Bandjet("print -v --profile printer.icc --intent relative p3.png grey.pgm -o out.prn");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("colour: output profile 'bandjet test printer', relative colorimetric intent"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("colour: p3.png page 1: embedded 'Display P3' to the output profile"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("colour: grey.pgm page 1: grey as given"), std::string::npos) << run.err;
    // The chart's page goes through the same colour set-up as a file's.
    const Outcome chart = Bandjet("print -v --profile printer.icc --chart -o chart.prn");
    ASSERT_EQ(chart.status, 0) << chart.err;
    // The line break belongs to the text looked for, so nothing may follow the description on that
    // line.
    EXPECT_NE(chart.err.find("bandjet print: colour: chart page 1: sRGB to the output profile\n"), std::string::npos)
        << chart.err;

    struct Refusal {
        const char* args;
        int status;
        const char* message;
    };
    // An unknown intent, or an output path that names the profile itself, gives status 2; a
    // profile that is RGB, unreadable or missing gives 1. The missing file and the unreadable one
    // share a message.
    const Refusal refusals[] = {
        {"print --intent vivid p3.png -o out.prn", 2, "rendering intent 'vivid' is not perceptual"},
        {"print --profile srgb-like.icc p3.png -o out.prn", 1, "srgb-like.icc: RGB profile; the output profile must be a CMYK one"},
        {"print --profile notes.txt p3.png -o out.prn", 1, "notes.txt: not a readable ICC profile"},
        {"print --profile missing.icc p3.png -o out.prn", 1, "missing.icc: not a readable ICC profile"},
        {"print --profile printer.icc p3.png -o printer.icc", 2, "printer.icc"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.args);
        const Outcome refused = Bandjet(refusal.args);
        EXPECT_EQ(refused.status, refusal.status);
        EXPECT_NE(refused.err.find(refusal.message), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace bandjet::print::testing
