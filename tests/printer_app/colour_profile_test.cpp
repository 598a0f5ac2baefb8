// Output profiles in bandjet-printer-app: a server whose administrator offers a folder of CMYK
// profiles, each printer's setting chosen from them over IPP, and its jobs compared with the
// streams bandjet print and the CUPS filter make with the same profile, mode and intent. Names the
// folder does not offer are refused, profiles that cannot be used print with the built-in
// separation, and the setting survives a restart.
#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <cups/raster.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app_harness.h"
#include "colour_test_files.h"
#include "decode/stream_decoder.h"

namespace bandjet::printer_app_test {
namespace {

namespace testing_files = print::testing;

// A4 at 300 dpi as the printer application lays out a picture: the page, and the printable area's
// top left corner and size.
constexpr int32_t kPageWidth = 2480, kPageHeight = 3507;
constexpr int32_t kAreaLeft = 40, kAreaTop = 59, kAreaWidth = 2400, kAreaHeight = 3389;
// The mode bandjet_cmyk prints colour in at normal quality.
constexpr int kColourMode = 74;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

struct MoreInk {
    const cmsPipeline* perceptual;
    const cmsToneCurve* curve;
};

cmsInt32Number SampleMoreInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* more = static_cast<const MoreInk*>(cargo);
    cmsPipelineEval16(in, out, more->perceptual);
    for (int i = 0; i < 4; ++i) out[i] = cmsEvalToneCurve16(more->curve, out[i]);
    return TRUE;
}

// The test printer's profile with a saturation table of its own (BToA2): the perceptual table's
// inks raised by a curve, so the two intents print differently.
std::vector<uint8_t> TwoIntentPrinterProfile() {
    const std::vector<uint8_t> base = testing_files::TestPrinterProfile();
    cmsHPROFILE profile = cmsOpenProfileFromMem(base.data(), static_cast<cmsUInt32Number>(base.size()));
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 0.6);
    MoreInk more{static_cast<const cmsPipeline*>(cmsReadTag(profile, cmsSigBToA0Tag)), curve};
    // A table is stored between curves (here none), as the ICC's lutBtoA type has it.
    cmsPipeline* saturation = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 33, 3, 4, nullptr);
    cmsStageSampleCLut16bit(table, SampleMoreInk, &more, 0);
    cmsPipelineInsertStage(saturation, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(saturation, cmsAT_END, table);
    cmsPipelineInsertStage(saturation, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsWriteTag(profile, cmsSigBToA2Tag, saturation);
    cmsPipelineFree(saturation);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    if (size == 0 || !cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    cmsCloseProfile(profile);
    return bytes;
}

// Colour patches with white between them, and the same picture placed on the whole page where
// the printer application puts it (centred in the printable area, one pixel per dot).
struct Pictures {
    std::string picture;  // the PNG a client sends
    std::string page;     // the page as a PNG, for bandjet print
    std::vector<uint8_t> pageSamples;  // the page's 8-bit sRGB samples
};

// embedded goes into both PNGs (iCCP) when it is not empty.
Pictures MakePictures(const std::string& folder, const std::string& name, const std::vector<uint8_t>& embedded) {
    const testing_files::Picture8 picture = testing_files::PatchPicture(
        {{200, 40, 40}, {40, 160, 60}, {50, 70, 200}, {240, 220, 60}, {120, 120, 120}, {30, 30, 30}, {255, 255, 255},
         {230, 150, 200}},
        print::PixelKind::Rgb, 40, 4);
    testing_files::Picture8 page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.samples.assign(static_cast<size_t>(kPageWidth) * kPageHeight * 3, 255);
    const int32_t left = kAreaLeft + (kAreaWidth - picture.width) / 2;
    const int32_t top = kAreaTop + (kAreaHeight - picture.height) / 2;
    for (int32_t y = 0; y < picture.height; ++y) {
        std::copy_n(picture.samples.begin() + static_cast<size_t>(y) * picture.width * 3, picture.width * 3,
                    page.samples.begin() + (static_cast<size_t>(top + y) * kPageWidth + left) * 3);
    }
    Pictures made{folder + "/" + name + ".png", folder + "/" + name + "-page.png", {}};
    testing_files::WritePng(made.picture, picture, embedded);
    testing_files::WritePng(made.page, page, embedded);
    made.pageSamples = std::move(page.samples);
    return made;
}

// The page as one page of 8-bit sRGB PWG raster at 300 dpi.
void WritePwgRaster(const std::string& path, const std::vector<uint8_t>& samples) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a4_210x297mm"), "srgb_8", 300, 300, "one-sided", "normal");
    header.cupsWidth = kPageWidth;
    header.cupsHeight = kPageHeight;
    header.cupsBytesPerLine = kPageWidth * 3;
    cupsRasterWriteHeader2(raster, &header);
    for (int32_t y = 0; y < kPageHeight; ++y) {
        cupsRasterWritePixels(raster, const_cast<uint8_t*>(samples.data()) + static_cast<size_t>(y) * kPageWidth * 3,
                              header.cupsBytesPerLine);
    }
    cupsRasterClose(raster);
    close(fd);
}

// The value ipptool -v prints for an attribute, or "".
std::string AttributeValue(const std::string& output, const std::string& name) {
    const std::regex line("\\n\\s*" + name + " \\([^)]*\\) = ([^\\n]*)");
    std::smatch match;
    return std::regex_search(output, match, line) ? match[1].str() : std::string();
}

class ColourProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server.Prepare(), "");
        profiles = server.folder + "/profiles";
        std::filesystem::create_directory(profiles);
        testing_files::WriteBytes(profiles + "/printer.icc", TwoIntentPrinterProfile());
        testing_files::WriteBytes(profiles + "/broken.icc", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f'});
        testing_files::WriteBytes(profiles + "/p3.icc", testing_files::DisplayP3Profile());
        testing_files::WriteBytes(profiles + "/gone.icc", TwoIntentPrinterProfile());
        testing_files::WriteBytes(profiles + "/swapped.icc", TwoIntentPrinterProfile());
        // Neither a link nor a name that is no keyword is offered, nor a file of another kind.
        testing_files::WriteBytes(server.folder + "/outside.icc", TwoIntentPrinterProfile());
        std::filesystem::create_symlink("../outside.icc", profiles + "/link.icc");
        testing_files::WriteBytes(profiles + "/Bad Name.icc", TwoIntentPrinterProfile());
        WriteText(profiles + "/notes.txt", "not a profile\n");
        server.extraOptions = {"colour-profile-folder=" + profiles};
        ASSERT_EQ(server.Start(), "");
        pictures = MakePictures(server.folder, "patches", {});
        p3Pictures = MakePictures(server.folder, "patches-p3", testing_files::DisplayP3Profile());
    }

    void TearDown() override {
        EXPECT_FALSE(server.Stop()) << "the server did not end on 'shutdown'";
        if (HasFailure()) {
            const std::string log = FileText(server.folder + "/server.log");
            const size_t keep = std::min<size_t>(log.size(), 6000);
            std::fprintf(stderr, "--- end of the server log ---\n%s\n", log.substr(log.size() - keep).c_str());
        } else {
            std::filesystem::remove_all(server.folder);
        }
    }

    std::string FilePrinter(const std::string& name, const std::string& driver = "bandjet_cmyk") {
        const std::string path = server.folder + "/" + name + ".prn";
        std::fclose(std::fopen(path.c_str(), "wb"));
        EXPECT_EQ(server.AddPrinter(name, driver, path), "");
        return path;
    }

    // One IPP request of the test's own; returns ipptool's output (with -v) and status.
    RunResult Ipp(const std::string& printer, const std::string& body, const std::string& file = "") {
        const std::string test = server.folder + "/request.test";
        WriteText(test, "{\n NAME \"request\"\n" + body + "\n}\n");
        std::vector<std::string> argv = {"ipptool", "-tv", "-T", "30"};
        if (!file.empty()) argv.insert(argv.end(), {"-f", file});
        argv.insert(argv.end(), {server.PrinterUri(printer), test});
        return RunProgram(argv, {}, 60);
    }

    static std::string Header(const std::string& operation) {
        return " OPERATION " + operation +
               "\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
               " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
               " ATTR name requesting-user-name $user\n";
    }

    // Sets the printer's default profile; returns ipptool's status (0: the printer took it).
    int SetDefaultProfile(const std::string& printer, const std::string& value,
                          const std::string& status = "successful-ok", const std::string& syntax = "keyword") {
        const RunResult set = Ipp(printer, Header("Set-Printer-Attributes") + " GROUP printer-attributes-tag\n ATTR " +
                                               syntax + " bandjet-output-profile-default " + value + "\n STATUS " + status);
        EXPECT_EQ(set.status, 0) << set.output;
        return set.status;
    }

    std::string PrinterAttribute(const std::string& printer, const std::string& name) {
        return AttributeValue(Ipp(printer, Header("Get-Printer-Attributes") +
                                               " ATTR keyword requested-attributes " + name + "\n STATUS successful-ok")
                                  .output,
                              name);
    }

    // Prints a document with Print-Job (job attributes as ipptool lines) and returns the printer's
    // stream, empty when the job did not complete.
    std::vector<uint8_t> Print(const std::string& printer, const std::string& document, const std::string& format,
                               const std::string& jobAttributes) {
        const std::string output = server.folder + "/" + printer + ".prn";
        std::fclose(std::fopen(output.c_str(), "wb"));
        const RunResult sent = Ipp(printer,
                                   Header("Print-Job") + " ATTR mimeMediaType document-format " + format +
                                       "\n GROUP job-attributes-tag\n" + jobAttributes + " FILE $filename\n"
                                       " STATUS successful-ok\n EXPECT job-id OF-TYPE integer",
                                   document);
        EXPECT_EQ(sent.status, 0) << sent.output;
        const int job = std::atoi(AttributeValue(sent.output, "job-id").c_str());
        if (job <= 0) return {};
        const std::string state = server.WaitForJob(printer, job, 120);
        EXPECT_EQ(state, "completed");
        return state == "completed" ? ReadFileBytes(output) : std::vector<uint8_t>();
    }

    std::vector<uint8_t> PrintPicture(const std::string& printer, const std::string& jobAttributes = "",
                                      const Pictures* of = nullptr) {
        return Print(printer, (of != nullptr ? *of : pictures).picture, "image/png",
                     " ATTR resolution printer-resolution 300dpi\n" + jobAttributes);
    }

    // bandjet print's stream of the whole page, with the extra arguments.
    std::vector<uint8_t> BandjetPrint(const std::vector<std::string>& extra, const Pictures* of = nullptr) {
        const std::string output = server.folder + "/reference.prn";
        std::vector<std::string> argv = {BANDJET_CLI, "print", "--mode", std::to_string(kColourMode), "--width",
                                         std::to_string(kPageWidth)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {(of != nullptr ? *of : pictures).page, "-o", output});
        const RunResult printed = RunProgram(argv, {}, 120);
        EXPECT_EQ(printed.status, 0) << printed.output;
        return ReadFileBytes(output);
    }

    AppServer server;
    std::string profiles;
    Pictures pictures;
    Pictures p3Pictures;  // the same patches in Display P3, which both PNGs carry
};

// The printer offers the folder's profiles by file name, "none" first and as the default, and
// with them every rendering intent.
TEST_F(ColourProfileTest, OffersTheFoldersProfilesByName) {
    FilePrinter("offers");
    EXPECT_EQ(PrinterAttribute("offers", "bandjet-output-profile-supported"),
              "none,broken.icc,gone.icc,p3.icc,printer.icc,swapped.icc");
    EXPECT_EQ(PrinterAttribute("offers", "bandjet-output-profile-default"), "none");
    EXPECT_EQ(PrinterAttribute("offers", "print-rendering-intent-supported"),
              "auto,perceptual,relative,saturation,absolute");
    const std::string page = HttpGet(server.port, "/offers/printing");
    EXPECT_NE(page.find("<select name=\"bandjet-output-profile\">"), std::string::npos) << page.substr(0, 300);
    const std::string log = FileText(server.folder + "/server.log");
    EXPECT_NE(log.find("Output profile link.icc: not a regular file"), std::string::npos);
    EXPECT_NE(log.find("Output profile Bad Name.icc: the name is not a keyword"), std::string::npos);
}

// A picture printed by a printer whose default profile is set is the stream bandjet print makes
// with that profile, in the same mode and with the job's intent; without the profile, or with
// another intent, the inks differ.
TEST_F(ColourProfileTest, PicturesPrintAsBandjetPrintPrintsThemWithTheProfile) {
    FilePrinter("profiled");
    ASSERT_EQ(SetDefaultProfile("profiled", "printer.icc"), 0);
    EXPECT_EQ(PrinterAttribute("profiled", "bandjet-output-profile-default"), "printer.icc");
    FilePrinter("plain");
    const std::string profile = profiles + "/printer.icc";
    const std::vector<uint8_t> builtIn = BandjetPrint({});
    const std::vector<uint8_t> perceptual = BandjetPrint({"--profile", profile});
    const std::vector<uint8_t> saturation = BandjetPrint({"--profile", profile, "--intent", "saturation"});
    ASSERT_NE(perceptual, builtIn);
    ASSERT_NE(saturation, perceptual) << "the test profile's intents print alike";

    struct Case {
        const char* name;
        const char* printer;
        const char* attributes;
        const std::vector<uint8_t>* expected;
        const char* logged;  // the end of the job's colour line (PAPPL's log escapes quotes), or null
    };
    const Case cases[] = {
        {"built-in", "plain", "", &builtIn, nullptr},
        {"profile", "profiled", "", &perceptual, "bandjet test printer\\', perceptual intent."},
        {"auto", "profiled", " ATTR keyword print-rendering-intent auto\n", &perceptual, nullptr},
        {"saturation", "profiled", " ATTR keyword print-rendering-intent saturation\n", &saturation,
         "bandjet test printer\\', saturation intent."},
        {"job-profile", "plain", " ATTR keyword bandjet-output-profile printer.icc\n", &perceptual, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> printed = PrintPicture(c.printer, c.attributes);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.size(), c.expected->size());
        EXPECT_TRUE(printed == *c.expected) << "the stream differs from bandjet print's";
        if (c.logged != nullptr) {
            EXPECT_NE(FileText(server.folder + "/server.log").find(c.logged), std::string::npos);
        }
    }
    std::printf("[ profile  ] %zu bytes with the profile, %zu with the built-in separation\n", perceptual.size(),
                builtIn.size());
}

// A picture's embedded profile is honoured as bandjet print honours it: to sRGB without an
// output profile, straight to the output profile's inks with one.
TEST_F(ColourProfileTest, PicturesHonourTheirEmbeddedProfile) {
    FilePrinter("plain");
    const std::vector<uint8_t> p3 = BandjetPrint({}, &p3Pictures);
    ASSERT_NE(p3, BandjetPrint({})) << "Display P3 prints as sRGB";
    const std::vector<uint8_t> printed = PrintPicture("plain", "", &p3Pictures);
    ASSERT_FALSE(printed.empty());
    EXPECT_TRUE(printed == p3) << "the stream differs from bandjet print's";

    FilePrinter("profiled");
    ASSERT_EQ(SetDefaultProfile("profiled", "printer.icc"), 0);
    const std::vector<uint8_t> profiled = PrintPicture("profiled", "", &p3Pictures);
    ASSERT_FALSE(profiled.empty());
    EXPECT_TRUE(profiled == BandjetPrint({"--profile", profiles + "/printer.icc"}, &p3Pictures))
        << "the stream differs from bandjet print's";
}

// PWG raster goes through the profile line by line: the stream is bandjet print's of the same
// pixels. PostScript goes through Ghostscript in sRGB and the profile: the stream is the CUPS
// queue's whose PPD names the profile for the colour model, with the job's intent.
TEST_F(ColourProfileTest, RasterAndPostScriptPrintThroughTheProfile) {
    FilePrinter("raster");
    ASSERT_EQ(SetDefaultProfile("raster", "printer.icc"), 0);
    const std::string raster = server.folder + "/page.pwg";
    WritePwgRaster(raster, pictures.pageSamples);
    const std::vector<uint8_t> printed = Print("raster", raster, "image/pwg-raster", "");
    ASSERT_FALSE(printed.empty());
    EXPECT_TRUE(printed == BandjetPrint({"--profile", profiles + "/printer.icc"}))
        << "the stream differs from bandjet print's";

    // The CUPS queue: Ghostscript's sRGB cups raster of the document, then the filter with a PPD
    // that names the profile for the CMYK colour model.
    const std::string document = std::string(BANDJET_TEST_DATA) + "/two_pages.ps";
    const std::string rendered = server.folder + "/reference.ras";
    const RunResult gs = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=cups",
                                     "-sOutputFile=" + rendered, "-r600", "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
                                     "-dcupsColorSpace=19", "-dcupsBitsPerColor=8", document},
                                    {}, 120);
    ASSERT_EQ(gs.status, 0) << gs.output;
    const std::string ppd = server.folder + "/profiled.ppd";
    WriteText(ppd, FileText(BANDJET_PPD) + "*cupsICCProfile CMYK../Test: \"" + profiles + "/printer.icc\"\n");
    const std::string reference = server.folder + "/reference-ps.prn";
    const RunResult filtered = RunProgram(
        {"sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\"", "sh", reference, BANDJET_FILTER, "1", "user", "title", "1",
         "ColorModel=CMYK cupsPrintQuality=Normal print-rendering-intent=saturation", rendered},
        {"PPD=" + ppd}, 120);
    ASSERT_EQ(filtered.status, 0) << filtered.output;
    ASSERT_NE(filtered.output.find("INFO: Colour: output profile 'bandjet test printer', saturation intent"),
              std::string::npos)
        << filtered.output;
    FilePrinter("postscript");
    ASSERT_EQ(SetDefaultProfile("postscript", "printer.icc"), 0);
    const std::vector<uint8_t> document600 =
        Print("postscript", document, "application/postscript", " ATTR keyword print-rendering-intent saturation\n");
    ASSERT_FALSE(document600.empty());
    const std::vector<uint8_t> expected = ReadFileBytes(reference);
    EXPECT_EQ(document600.size(), expected.size());
    EXPECT_TRUE(document600 == expected) << "the stream differs from the CUPS queue's";
    const decode::DecodeResult decoded = decode::DecodeStream(document600.data(), document600.size(), {});
    EXPECT_FALSE(decoded.error);
    EXPECT_EQ(decoded.pages.size(), 2u);
}

// A name the folder does not offer is refused over IPP and the default stays as it was: paths,
// links, files of other names or kinds, more than one value.
TEST_F(ColourProfileTest, RefusesNamesTheFolderDoesNotOffer) {
    FilePrinter("strict");
    ASSERT_EQ(SetDefaultProfile("strict", "printer.icc"), 0);
    // Values that are no keywords are sent as names, which ipptool checks less.
    struct Refused {
        const char* value;
        const char* syntax;
    };
    const Refused refused[] = {
        {"missing.icc", "keyword"}, {"link.icc", "keyword"},        {"notes.txt", "keyword"},
        {"printer.icc,p3.icc", "keyword"}, {"../outside.icc", "name"}, {"\"Bad Name.icc\"", "name"},
        {"/etc/passwd", "name"},    {"profiles/printer.icc", "name"}, {"printer.icc/", "name"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(SetDefaultProfile("strict", r.value, "client-error-attributes-or-values-not-supported", r.syntax), 0);
        EXPECT_EQ(PrinterAttribute("strict", "bandjet-output-profile-default"), "printer.icc");
    }
    EXPECT_EQ(SetDefaultProfile("strict", "none"), 0);
    EXPECT_EQ(PrinterAttribute("strict", "bandjet-output-profile-default"), "none");
}

// A profile that cannot be used, offered or named by a job, is a warning in the job's log, and
// the job prints with the built-in separation: one that is not a profile, an RGB one, one removed
// or replaced by a link since the server started, and a job's name the folder does not offer.
TEST_F(ColourProfileTest, UnusableProfilesWarnAndPrintWithTheBuiltInSeparation) {
    const std::vector<uint8_t> builtIn = BandjetPrint({});
    std::filesystem::remove(profiles + "/gone.icc");
    std::filesystem::remove(profiles + "/swapped.icc");
    std::filesystem::create_symlink("../outside.icc", profiles + "/swapped.icc");
    struct Case {
        const char* name;
        const char* profile;     // the printer's default
        const char* attributes;  // the job's
        const char* reason;      // in the warning
    };
    const Case cases[] = {
        {"broken", "broken.icc", "", "broken.icc: not a readable ICC profile"},
        {"rgb", "p3.icc", "", "p3.icc: RGB profile; the output profile must be a CMYK one"},
        {"gone", "gone.icc", "", "gone.icc: No such file or directory"},
        {"swapped", "swapped.icc", "", "swapped.icc: a link; links are not followed"},
        {"job-name", "none", " ATTR keyword bandjet-output-profile ../outside.icc\n",
         "../outside.icc is not one of the offered profiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePrinter(c.name);
        ASSERT_EQ(SetDefaultProfile(c.name, c.profile), 0);
        const std::vector<uint8_t> printed = PrintPicture(c.name, c.attributes);
        ASSERT_FALSE(printed.empty());
        EXPECT_TRUE(printed == builtIn) << "not the built-in separation's stream";
        const std::string log = FileText(server.folder + "/server.log");
        EXPECT_NE(log.find("The output profile cannot be used (" + std::string(c.reason)), std::string::npos);
    }
}

// The printer's profile is saved with its state and holds after a restart.
TEST_F(ColourProfileTest, TheSettingSurvivesARestart) {
    FilePrinter("kept");
    ASSERT_EQ(SetDefaultProfile("kept", "printer.icc"), 0);
    const std::vector<uint8_t> before = PrintPicture("kept");
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(server.Stop());
    ASSERT_EQ(server.Start(), "");
    EXPECT_EQ(PrinterAttribute("kept", "bandjet-output-profile-default"), "printer.icc");
    const std::vector<uint8_t> after = PrintPicture("kept");
    EXPECT_TRUE(after == before) << "the restarted printer prints otherwise";
    EXPECT_TRUE(after == BandjetPrint({"--profile", profiles + "/printer.icc"}));
}

}  // namespace
}  // namespace bandjet::printer_app_test
