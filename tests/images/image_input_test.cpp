// Reading pictures: the PNM family by hand and PNG through libpng, down to the 16-bit samples.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "images/image_file.h"
#include "png_bytes.h"
#include "png_header.h"
#include "whole_image_scaling.h"

namespace bandjet::print {
namespace {

// Feeds small pictures held in memory to DecodeImage and compares the samples or the error text it
// returns, where an empty text means success. PNM files are typed out as strings, while PNG files
// come from MakePng and are broken afterwards by cutting them or changing their header. Each table
// of cases runs through one loop that names the failing case. The last two tests look at the
// message for a file that does not exist and at the whole-image scaler of the test helpers.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct PnmCase {
    const char* name;
    // Binary files with a zero byte are built with an explicit length, because a plain literal
    // would end at the first zero.
    std::string file;
    PixelKind kind;
    // Expected at 16 bits, row by row with a pixel's channels side by side. An 8-bit value v
    // becomes v * 257, so 0x80 gives 32896.
    std::vector<uint16_t> samples;
};

std::vector<PnmCase> PnmCases() {
    // In the padded PBM a row of 9 pixels takes two bytes: 80 80 sets pixels 0 and 8 to black, and
    // the low seven bits of the second byte are padding. In the PGM with maximum 4, sample 2 is
    // 32767.5 at 16 bits and is expected rounded up to 32768.
    return {
        {"ascii_pbm_one_is_black", "P1\n# comment\n3 1\n1 0 1\n", PixelKind::Grey, {0, 65535, 0}},
        {"ascii_pbm_without_separators", "P1 3 1 010", PixelKind::Grey, {65535, 0, 65535}},
        {"binary_pbm_rows_padded", std::string("P4 9 2\n\x80\x80", 9) + std::string(2, '\0'), PixelKind::Grey,
         {0, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 0, 65535, 65535, 65535, 65535, 65535, 65535, 65535,
          65535, 65535}},
        {"ascii_pgm_scaled_from_maxval", "P2 2 1 4 0 2", PixelKind::Grey, {0, 32768}},
        {"binary_pgm_16_bit_big_endian", std::string("P5 1 1 65535\n") + "\x12\x34", PixelKind::Grey, {0x1234}},
        {"binary_ppm", std::string("P6 1 1 255\n\xff\x00\x80", 14), PixelKind::Rgb, {65535, 0, 32896}},
        {"ascii_ppm", "P3 1 1 255 255 128 0", PixelKind::Rgb, {65535, 32896, 0}},
        {"pam_cmyk_is_ink", std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n") +
                                std::string("\xff\x00\x00\x80", 4),
         PixelKind::Cmyk, {65535, 0, 0, 32896}},
        {"pam_rgb_alpha_over_white", std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
                                         std::string("\x00\x00\x00\x00", 4),
         PixelKind::Rgb, {65535, 65535, 65535}},
        {"pam_grayscale", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE GRAYSCALE\nENDHDR\n") +
                              std::string("\x00\x01", 2),
         PixelKind::Grey, {0, 65535}},
    };
}

TEST(PnmInput, ReadsEveryFormatToSixteenBitSamples) {
    for (const PnmCase& c : PnmCases()) {
        SCOPED_TRACE(c.name);
        Image image;
        const std::string error = images::DecodeImage(Bytes(c.file), &image);
        // An ASSERT, since samples of an image that failed to decode would say nothing; it also
        // ends the test, so later cases do not run.
        ASSERT_EQ(error, "");
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_EQ(image.samples, c.samples);
    }
}

TEST(PnmInput, RefusesMalformedFilesWithAReason) {
    const struct {
        std::string file;
        // Looked for inside the message, so the words around it are free to change. The byte
        // counts are the least the header calls for: 10000 x 10000 x 3 is 300000000 for P6, and P1
        // needs one digit a pixel, 4000 x 4000, as separators may be left out.
        const char* reason;
    } cases[] = {
        {"P5 2 2 255\n\x01\x02\x03", "cut short"},
        {"P2 1 1 3 4", "above the maximum"},
        {"P2 1 1 0 0", "maximum sample value 0"},
        {"P5 0 1 255\n", "image size 0 x 1"},
        {"P5 100000000 100000000 255\n", "image size"},
        {"P6 10000 10000 255\n\x01", "needs at least 300000000 bytes"},
        {"P1 4000 4000\n0 1", "needs at least 16000000 bytes"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\x00\x00\x00", "needs DEPTH 4"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE HSV\nENDHDR\n\x00", "tuple type 'HSV'"},
        {"P7\nWIDTH 1\nHEIGHT 1\n", "without ENDHDR"},
        {"P6 1", "cut short or malformed"},
        {"GIF89a", "not a PNG, JPEG, TIFF or PNM (PBM, PGM, PPM, PAM) image; convert it first, e.g. 'convert FILE"},
        {"%PDF-1.7\n", "a PDF or PostScript document, not an image; render its pages first, e.g. 'gs "},
    };
    for (const auto& c : cases) {
        Image image;
        const std::string error = images::DecodeImage(Bytes(c.file), &image);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << " gave: " << error;
    }
}

// A PNG in memory through libpng's writer.
std::vector<uint8_t> MakePng(int colourType, int depth, int width, int height, const std::vector<uint8_t>& rows) {
    return bandjet::testing::PngBytes(colourType, depth, width, height, rows);
}

TEST(PngInput, ReadsGreyRgbAndAlphaAtEightAndSixteenBits) {
    const struct {
        const char* name;
        int colourType, depth;
        // One row of two pixels, packed as PNG stores it: at 1 bit 0x80 is a white and then a
        // black pixel, and 16-bit samples go high byte first, so 1, 2 is 0x0102.
        std::vector<uint8_t> row;
        PixelKind kind;
        // The alpha is used up and not handed on, so RGBA is expected as Rgb. Black at alpha
        // 0x8000 over white leaves 65535 - 32768 = 32767.
        std::vector<uint16_t> samples;
    } cases[] = {
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, {0x00, 0x80}, PixelKind::Grey, {0, 0x8080}},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xFF, 0xFF}, PixelKind::Grey, {0x1234, 0xFFFF}},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, {0x80}, PixelKind::Grey, {65535, 0}},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 0, 0, 255}, PixelKind::Rgb, {65535, 0, 0, 0, 0, 65535}},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}, PixelKind::Rgb,
         {0x0102, 0x0304, 0x0506, 0, 0, 0}},
        // Transparent black over white paper is white; opaque black stays black.
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8, {0, 0, 0, 0, 0, 0, 0, 255}, PixelKind::Rgb, {65535, 65535, 65535, 0, 0, 0}},
        {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0, 0, 0x80, 0x00, 0, 0, 0xFF, 0xFF}, PixelKind::Grey,
         {32767, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        const std::string error = images::DecodeImage(MakePng(c.colourType, c.depth, 2, 1, c.row), &image);
        ASSERT_EQ(error, "");
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_EQ(image.samples, c.samples);
    }
}

TEST(PngInput, TruncatedFileIsRefused) {
    std::vector<uint8_t> png = MakePng(PNG_COLOR_TYPE_RGB, 8, 2, 1, {1, 2, 3, 4, 5, 6});
    // Half the file still holds the PNG signature, so it is recognised as a PNG and fails as one,
    // not as an unknown format.
    png.resize(png.size() / 2);
    Image image;
    const std::string error = images::DecodeImage(png, &image);
    EXPECT_NE(error.find("not a readable PNG image"), std::string::npos) << error;
}

// A file whose header declares an image far larger than its data could ever unpack to is
// refused before the rows are allocated.
TEST(PngInput, SizeTheFileCannotHoldIsRefused) {
    std::vector<uint8_t> png = MakePng(PNG_COLOR_TYPE_RGB, 8, 2, 1, {1, 2, 3, 4, 5, 6});
    // Rows of 16384 x 16384 pixels at 3 bytes would take 768 MiB, while the data is still that of
    // 2 x 1 pixels.
    bandjet::testing::SetPngHeader(png, 16384, 16384, 8, PNG_COLOR_TYPE_RGB);
    Image image;
    const std::string error = images::DecodeImage(png, &image);
    EXPECT_NE(error.find("more than the file can hold"), std::string::npos) << error;
}

TEST(ImageFile, MissingFileIsNamedWithItsReason) {
    Image image;
    const std::string error = images::ReadImageFile("no-such-dir/picture.png", &image);
    EXPECT_EQ(error, "no-such-dir/picture.png: No such file or directory");
}

TEST(ImageScaling, KeepsTheAspectRatioAndSamplesPixelCentres) {
    Image image = MakeImage(4, 2, PixelKind::Grey);
    image.samples = {0, 1, 2, 3, 4, 5, 6, 7};
    const Image half = images::testing::ScaleToWidth(image, 2);
    EXPECT_EQ(half.height, 1);
    // The centre of output pixel 0 falls at (0.5 * 2, 0.5 * 2) = (1, 1) in the source, sample 5,
    // and that of pixel 1 at (3, 1), sample 7.
    EXPECT_EQ(half.samples, (std::vector<uint16_t>{5, 7}));
    const Image twice = images::testing::ScaleToWidth(image, 8);
    EXPECT_EQ(twice.height, 4);
    // The last pixel of the last row: column 7.5 / 2 = 3.75 and row 3.5 / 2 = 1.75 fall in source
    // pixel (3, 1).
    EXPECT_EQ(twice.samples[8 * 3 + 7], 7);
}

}  // namespace
}  // namespace bandjet::print
