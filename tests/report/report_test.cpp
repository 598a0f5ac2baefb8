// The HTML report's pieces that need no browser: pictures as PNG data and 'inspect --html' as a
// user runs it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "report/png_data.h"

namespace {

namespace fs = std::filesystem;
using bandjet::render::Image;

// Pixel i gets colour i % colours. The first channel holds the low byte of that number, the second
// its high part times 40, so with three channels colour 256 is (0, 40, 99) and stays distinct from
// colour 0, (0, 0, 99). All the colours appear only when the picture has at least that many
// pixels: 40 x 9 is 360 for the 300 of the largest case.
Image Picture(int width, int height, int channels, int colours) {
    Image image{width, height, channels, {}};
    for (int i = 0; i < width * height; ++i) {
        const int colour = i % colours;
        for (int c = 0; c < channels; ++c) image.pixels.push_back(static_cast<uint8_t>(c == 0 ? colour & 255 : c == 1 ? (colour >> 8) * 40 : 99));
    }
    return image;
}

TEST(PngData, EveryPictureComesBackPixelForPixel) {
    struct Case {
        int width, height, channels, colours, bitDepth, colourType;
    };
    // The last two fields are what the encoder must choose. Six levels need three bits, but PNG
    // palettes come in 1, 2, 4 or 8 bits, hence 4. The odd widths leave a row's last byte partly
    // filled: 17 pixels of one bit take three bytes, 9 pixels of four bits take five.
    const Case cases[] = {
        {17, 3, 1, 2, 1, PNG_COLOR_TYPE_PALETTE},    // a 1-bit plane
        {9, 5, 1, 6, 4, PNG_COLOR_TYPE_PALETTE},     // a plane of six levels
        {31, 7, 3, 200, 8, PNG_COLOR_TYPE_PALETTE},  // a halftoned page
        {40, 9, 3, 300, 8, PNG_COLOR_TYPE_RGB},      // more colours than a palette holds
        {1, 1, 3, 1, 1, PNG_COLOR_TYPE_PALETTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.colours) + " colours");
        const Image image = Picture(c.width, c.height, c.channels, c.colours);
        std::vector<uint8_t> png;
        ASSERT_EQ(bandjet::report::EncodePng(image, &png), "");
        // The signature takes 8 bytes, the IHDR chunk's length and type 8, width and height 4
        // each, so the bit depth is at offset 24 and the colour type follows it.
        EXPECT_EQ(c.bitDepth, png[24]);
        EXPECT_EQ(c.colourType, png[25]);
        png_image read{};
        read.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&read, png.data(), png.size()));
        // Asking for plain samples makes libpng undo the palette, so the comparison is of pixels
        // whatever way they were stored.
        read.format = c.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
        ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
        EXPECT_EQ(image.pixels, pixels);
    }
    std::vector<uint8_t> png;
    // EncodePng answers with an error text, so a picture without pixels has to give a text that is
    // not empty.
    EXPECT_NE(bandjet::report::EncodePng(Image{}, &png), "");
}

TEST(PngData, DataUrlIsBase64WithPadding) {
    // One byte left over gives two digits and two padding signs, two bytes give three digits and
    // one sign, three bytes fill a group exactly. Four bytes show that the padding rule applies to
    // the last group alone.
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{}, ""}, {{0x00}, "AA=="}, {{0xFF, 0xFE}, "//4="}, {{'P', 'N', 'G'}, "UE5H"}, {{1, 2, 3, 4}, "AQIDBA=="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(std::string("data:image/png;base64,") + text, bandjet::report::PngDataUrl(bytes));
    }
}

// Gives each test a directory named after it, with a freshly printed chart.prn inside. Commands
// run from there, so the tests can use relative names and find the same names in the program's
// messages.
class InspectHtml : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("bandjet_html_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A fatal failure here keeps googletest from running the test's body, which could do
        // nothing useful without the chart.
        ASSERT_EQ(0, Bandjet("print --chart --width 200 --mode 2 -o chart.prn"));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the exit status. Each run overwrites out.txt and err.txt, so a test must read them
    // before its next command. The arguments pass through the shell: a name with spaces needs its
    // own quotes.
    int Bandjet(const std::string& args) {
        const std::string command = "cd '" + dir_.string() + "' && '" BANDJET_CLI "' " + args + " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // A file that can't be opened reads as an empty string, so a check that some text is absent
    // proves nothing unless another check finds text in the same file.
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

TEST_F(InspectHtml, WritesOneFileThatLoadsNothing) {
    ASSERT_EQ(0, Bandjet("inspect --mode 2 chart.prn --html report.html"));
    const std::string html = Read("report.html");
    EXPECT_EQ(0u, html.find("<!DOCTYPE html>"));
    EXPECT_NE(std::string::npos, html.find("default-src 'none'"));
    EXPECT_NE(std::string::npos, html.find("\"composite\":\"data:image/png;base64,"));
    // Looks for the ways a page could fetch something from elsewhere; the checks above have
    // already shown that the report isn't empty.
    for (const char* external : {"http:", "https:", "src=\"//", "@import", "url("}) {
        EXPECT_EQ(std::string::npos, html.find(external)) << external;
    }
    // The text summary is printed as without --html.
    EXPECT_NE(std::string::npos, Read("out.txt").find("valid: 1 page"));
}

// Decodes up to the first character that is no base64 digit. The caller can therefore pass the
// rest of the whole report: the padding or the closing quote ends the picture.
std::vector<uint8_t> FromBase64(const std::string& text) {
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t digit = kDigits.find(c);
        if (digit == std::string::npos) break;
        bits = bits << 6 | static_cast<uint32_t>(digit);
        // Each digit adds six bits, and a byte leaves as soon as eight are waiting. For "UE" the
        // digits are 20 and 4, bits is 1284 and count 12; count drops to 4 and 1284 >> 4 is 80,
        // the letter P. Bits already used move up and are cut off by the cast.
        if ((count += 6) >= 8) out.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
    }
    return out;
}

// Decodes to RGB whatever the PNG's own colour type, so two files that store the same picture
// differently compare equal. On failure the result is empty and width and height keep their old
// values.
std::vector<uint8_t> Pixels(const std::vector<uint8_t>& png, uint32_t* width, uint32_t* height) {
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&read, png.data(), png.size())) return {};
    read.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
    if (!png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = read.width;
    *height = read.height;
    return pixels;
}

// With --paper and --dpi the report's pictures are the sheets --png draws, their size in the
// pictures' facts for the page to lay them out; without, they are cut to the ink and say nothing.
TEST_F(InspectHtml, PagesAreDrawnOnTheirSheetsWithAPaper) {
    ASSERT_EQ(0, Bandjet("inspect --mode 2 chart.prn --html report.html --png sheet.png --paper 60x50mm --dpi 100"));
    const std::string html = Read("report.html");
    // 60 mm at 100 dpi is 236.2 pixels and 50 mm is 196.9, rounded to 236 and 197. The text ends
    // where the base64 digits begin, so its length also locates the picture's data.
    const std::string start = "{\"width\":236,\"height\":197,\"composite\":\"data:image/png;base64,";
    const size_t at = html.find(start);
    ASSERT_NE(std::string::npos, at);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> drawn = Pixels(FromBase64(html.substr(at + start.size())), &width, &height);
    EXPECT_EQ(width, 236u);
    EXPECT_EQ(height, 197u);
    const std::string file = Read("sheet.png");
    EXPECT_EQ(drawn, Pixels(std::vector<uint8_t>(file.begin(), file.end()), &width, &height));
    // Two pictures that both failed to decode would be equal too, as empty vectors.
    EXPECT_FALSE(drawn.empty());

    ASSERT_EQ(0, Bandjet("inspect --mode 2 chart.prn --html ink.html"));
    // The bracket and brace directly before "composite" show that no width or height comes first.
    EXPECT_NE(std::string::npos, Read("ink.html").find("[{\"composite\":\"data:image/png;base64,"));
}

TEST_F(InspectHtml, InvalidStreamStillGetsItsReport) {
    std::string stream = Read("chart.prn");
    std::ofstream(dir_ / "cut.prn", std::ios::binary) << stream.substr(0, stream.size() / 2);
    // Status 1 reports a stream that is invalid, apart from the 2 that bad arguments and
    // unwritable targets give.
    EXPECT_EQ(1, Bandjet("inspect --mode 2 cut.prn --html report.html"));
    EXPECT_NE(std::string::npos, Read("report.html").find("\"valid\":false"));
}

// A file name in UTF-8 reads as it is in --json and the report; a byte that is no UTF-8 is escaped.
TEST_F(InspectHtml, FileNamesKeepTheirUtf8) {
    const std::string chart = Read("chart.prn");
    // The first name has UTF-8 sequences of two, three and four bytes. In the second, 0xE9 opens a
    // sequence that the dot then breaks. In the third, C0 AF is an overlong form, so each of its
    // bytes is escaped on its own.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x96\xa8.prn", "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x96\xa8.prn\""},
        {"latin\xe9.prn", "\"latin\\u00e9.prn\""},
        {"overlong\xc0\xaf.prn", "\"overlong\\u00c0\\u00af.prn\""},
    };
    for (const auto& [name, quoted] : cases) {
        std::ofstream(dir_ / name, std::ios::binary) << chart;
        ASSERT_EQ(0, Bandjet("inspect --mode 2 --json '" + name + "'")) << Read("err.txt");
        EXPECT_NE(std::string::npos, Read("out.txt").find(quoted)) << Read("out.txt").substr(0, 200);
        ASSERT_EQ(0, Bandjet("inspect --mode 2 '" + name + "' --html report.html"));
        EXPECT_NE(std::string::npos, Read("report.html").find(quoted)) << name;
    }
}

TEST_F(InspectHtml, BadTargetsAreUsageOrOutputErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"inspect chart.prn --html", "bandjet inspect: option '--html' needs a value\n"},
        {"inspect chart.prn --html -", "bandjet inspect: --html needs a file name\n"},
        {"inspect chart.prn --html missing/report.html", "bandjet inspect: missing/report.html: No such file or directory\n"},
        {"inspect chart.prn --html chart.prn", "bandjet inspect: --html 'chart.prn' would overwrite the input 'chart.prn'\n"},
    };
    for (const auto& [args, message] : cases) {
        EXPECT_EQ(2, Bandjet(args)) << args;
        // The message must open the error output; more text may follow it.
        EXPECT_EQ(0u, Read("err.txt").find(message)) << Read("err.txt");
    }
    // A failed write must not have created the directory on the way.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
