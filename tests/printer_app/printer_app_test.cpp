// bandjet-printer-app as a client sees it: a server of the test's own, printers with file and
// socket devices, Ghostscript's PWG raster and a PNG printed through it, the streams decoded back,
// ipptool's printer tests, and a cancelled job and a failing device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "decode/stream_decoder.h"
#include "print/print_mode.h"
#include "socket_printer.h"

namespace bandjet::printer_app_test {
namespace {

using Clock = std::chrono::steady_clock;

// The suite's documents, made once: two A4 pages of PWG raster from Ghostscript, and a PNG.
struct Documents {
    std::string raster;
    std::string png;
    std::string raster600;  // the same two pages at 600 dpi: more than the socket buffers hold
    std::string rasterCmyk;   // the two pages as 8-bit CMYK raster, which PAPPL hands on as it is
    std::string rasterBlack;  // and as 8-bit black
    std::string error;
};

const Documents& SuiteDocuments() {
    static const Documents documents = [] {
        const std::string& folder = DocumentFolder();
        Documents made{folder + "/two-pages.pwg", folder + "/page-60dpi.png", folder + "/two-pages-600.pwg",
                       folder + "/two-pages-cmyk.pwg", folder + "/two-pages-black.pwg", {}};
        const std::vector<std::pair<std::string, std::vector<std::string>>> recipes = {
            {made.raster, {"-sDEVICE=pwgraster", "-r300", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
            {made.png, {"-sDEVICE=png16m", "-r60", "-dFirstPage=1", "-dLastPage=1"}},
            {made.raster600, {"-sDEVICE=pwgraster", "-r600", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
            {made.rasterCmyk, {"-sDEVICE=pwgraster", "-r300", "-dcupsColorSpace=6", "-dcupsBitsPerColor=8"}},
            {made.rasterBlack, {"-sDEVICE=pwgraster", "-r300", "-dcupsColorSpace=3", "-dcupsBitsPerColor=8"}},
        };
        for (const auto& [output, arguments] : recipes) made.error += MakeWithGhostscript(arguments, output);
        return made;
    }();
    return documents;
}

decode::DecodeResult DecodeFile(const std::string& path, const print::PrintMode& mode) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.streamBitsPerPixel;
    return decode::DecodeStream(bytes.data(), bytes.size(), options);
}

// Every page carries exactly the planes of the mode's colour mode, in order.
void ExpectModePlanes(const decode::DecodeResult& decoded, const print::PrintMode& mode) {
    uint8_t letters[decode::kMaxPlanes];
    const int count = decode::ColourModePlanes(mode.colorMode, letters);
    for (const decode::DecodedPage& page : decoded.pages) {
        ASSERT_EQ(page.planes.size(), static_cast<size_t>(count));
        for (int p = 0; p < count; ++p) EXPECT_EQ(page.planes[p].letter, letters[p]) << "plane " << p;
    }
}

uint64_t InkedLines(const decode::DecodedPage& page, uint8_t letter) {
    for (const decode::DecodedPlane& plane : page.planes) {
        if (plane.letter == letter) return plane.stats.inkedLines;
    }
    return 0;
}

class PrinterAppTest : public ServerFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(SuiteDocuments().error, "");
        ServerFixture::SetUp();
    }
};

struct PrintCase {
    const char* name;
    const char* driver;
    std::string Documents::*document;
    std::vector<std::string> options;
    int32_t mode;  // the print mode the job must run in
    size_t pages;
};

TEST_F(PrinterAppTest, PrintsRasterAndPngInTheChosenModes) {
    const std::vector<PrintCase> cases = {
        {"colour-4-normal", "bandjet_cmyk", &Documents::raster, {}, 74, 2},
        {"colour-4-high", "bandjet_cmyk", &Documents::png, {"print-quality=high"}, 146, 1},
        {"colour-2-draft", "bandjet_cmyk2", &Documents::raster, {"print-quality=draft"}, 1, 2},
        {"colour-2-mono-high", "bandjet_cmyk2", &Documents::raster, {"print-quality=high", "print-color-mode=monochrome"}, 165, 2},
        {"colour-1-normal", "bandjet_cmyk1", &Documents::png, {}, 72, 1},
        {"black-only-draft", "bandjet_black", &Documents::png, {"print-quality=draft"}, 22, 1},
        {"eight-planes", "bandjet_colour8", &Documents::raster, {"printer-resolution=300dpi"}, 1947, 2},
        {"eight-planes-high", "bandjet_colour8", &Documents::png, {"print-quality=high"}, 1983, 1},
        {"mode-index", "bandjet_cmyk", &Documents::png, {"bandjet-mode-index=889"}, 889, 1},
        {"cmyk-raster", "bandjet_cmyk", &Documents::rasterCmyk, {}, 74, 2},
        {"black-raster", "bandjet_black", &Documents::rasterBlack, {"print-quality=high"}, 166, 2},
    };
    const Documents& documents = SuiteDocuments();
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = FilePrinter(c.name, c.driver);
        std::string error;
        const int job = server.Submit(c.name, documents.*c.document, c.options, &error);
        ASSERT_GT(job, 0) << error;
        ASSERT_EQ(server.WaitForJob(c.name, job), "completed");

        print::PrintMode mode;
        ASSERT_TRUE(print::DescribeMode(c.mode, &mode));
        const decode::DecodeResult decoded = DecodeFile(output, mode);
        ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
        ASSERT_EQ(decoded.pages.size(), c.pages);
        ExpectModePlanes(decoded, mode);
        // The red area and the text put ink on more than one plane of a colour mode; in the
        // black-only mode all of it is K.
        const decode::DecodedPage& first = decoded.pages[0];
        if (mode.colorMode == 2) {
            EXPECT_GT(InkedLines(first, decode::kLetterK), 0u);
        } else {
            EXPECT_GT(InkedLines(first, decode::kLetterM), 0u);
            EXPECT_GT(InkedLines(first, decode::kLetterY), 0u);
            EXPECT_GT(first.stats.planeSetBands[4], 0u) << "no band under the full plane set";
        }
        // The command-line inspector agrees.
        const RunResult inspected = RunProgram({BANDJET_CLI, "inspect", "--mode", std::to_string(c.mode), output}, {}, 60);
        EXPECT_EQ(inspected.status, 0) << inspected.output;
        std::printf("[ job      ] %s: mode %d, %zu page(s), %zu bytes\n", c.name, c.mode, decoded.pages.size(),
                    ReadFileBytes(output).size());
    }
}

// Writes every page of a PWG raster file (8-bit sRGB, chunked) as a PPM of its own; returns the
// paths, or an empty list when the file cannot be read that way.
std::vector<std::string> RasterPagesAsPpm(const std::string& raster, const std::string& folder) {
    std::vector<std::string> paths;
    const int fd = open(raster.c_str(), O_RDONLY);
    if (fd < 0) return paths;
    cups_raster_t* stream = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header;
    std::vector<uint8_t> line;
    bool ok = stream != nullptr;
    while (ok && cupsRasterReadHeader2(stream, &header)) {
        if (header.cupsBitsPerPixel != 24 || header.cupsBytesPerLine != header.cupsWidth * 3) {
            ok = false;
            break;
        }
        const std::string path = folder + "/page-" + std::to_string(paths.size() + 1) + ".ppm";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fprintf(out, "P6\n%u %u\n255\n", header.cupsWidth, header.cupsHeight);
        line.resize(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight && ok; ++y) {
            ok = cupsRasterReadPixels(stream, line.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
            std::fwrite(line.data(), 1, line.size(), out);
        }
        std::fclose(out);
        paths.push_back(path);
    }
    if (stream != nullptr) cupsRasterClose(stream);
    close(fd);
    if (!ok) paths.clear();
    return paths;
}

// PAPPL hands the PWG pages over line by line as they are; the stream must then be exactly the
// one "bandjet print" makes of the same pixels, through the same separation, halftoning and job:
// the server's jobs run on its default threads (the CPUs), the reference on one.
TEST_F(PrinterAppTest, RasterPagesPrintAsBandjetPrintPrintsThem) {
    const std::vector<std::string> pages = RasterPagesAsPpm(SuiteDocuments().raster, server.folder);
    ASSERT_EQ(pages.size(), 2u);
    struct Case {
        const char* driver;
        int32_t mode;
    };
    for (const Case& c : {Case{"bandjet_cmyk", 74}, Case{"bandjet_colour8", 1947}}) {
        SCOPED_TRACE(c.driver);
        const std::string output = FilePrinter(c.driver, c.driver);
        std::string error;
        const int job = server.Submit(c.driver, SuiteDocuments().raster, {}, &error);
        ASSERT_GT(job, 0) << error;
        ASSERT_EQ(server.WaitForJob(c.driver, job), "completed");
        const std::string reference = server.folder + "/" + c.driver + "-reference.prn";
        // The raster is A4 at 300 dpi, 2479 pixels wide: printed at that width, nothing is scaled.
        const RunResult printed = RunProgram({BANDJET_CLI, "print", "--mode", std::to_string(c.mode), "--width", "2479",
                                              "--threads", "1", pages[0], pages[1], "-o", reference}, {}, 120);
        ASSERT_EQ(printed.status, 0) << printed.output;
        const std::vector<uint8_t> expected = ReadFileBytes(reference);
        EXPECT_EQ(ReadFileBytes(output), expected);
        std::printf("[ same     ] mode %d: %zu bytes, as bandjet print makes them\n", c.mode, expected.size());
    }
}

TEST_F(PrinterAppTest, RefusesAnUnsupportedModeIndexAndTakesTheNextJob) {
    const std::string output = FilePrinter("refusing", "bandjet_cmyk");
    std::string error;
    const int refused = server.Submit("refusing", SuiteDocuments().png, {"bandjet-mode-index=3"}, &error);
    ASSERT_GT(refused, 0) << error;
    EXPECT_EQ(server.WaitForJob("refusing", refused), "aborted");
    EXPECT_TRUE(ReadFileBytes(output).empty());
    const int next = server.Submit("refusing", SuiteDocuments().png, {}, &error);
    ASSERT_GT(next, 0) << error;
    EXPECT_EQ(server.WaitForJob("refusing", next), "completed");
    const std::vector<uint8_t> log = ReadFileBytes(server.folder + "/server.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("nearest supported: 2"), std::string::npos);
}

TEST_F(PrinterAppTest, SendsAValidStreamUnchangedAndRefusesAnInvalidOne) {
    // A stream of the printer's own language, from a first job.
    const std::string made = FilePrinter("maker", "bandjet_cmyk");
    std::string error;
    const int first = server.Submit("maker", SuiteDocuments().png, {}, &error);
    ASSERT_GT(first, 0) << error;
    ASSERT_EQ(server.WaitForJob("maker", first), "completed");
    const std::vector<uint8_t> stream = ReadFileBytes(made);
    ASSERT_FALSE(stream.empty());
    const std::string valid = server.folder + "/valid.prn";
    const std::string broken = server.folder + "/broken.prn";
    std::rename(made.c_str(), valid.c_str());
    {
        std::FILE* file = std::fopen(broken.c_str(), "wb");
        std::fwrite(stream.data(), 1, stream.size() / 2, file);  // cut inside a command
        std::fclose(file);
    }

    const std::string output = FilePrinter("raw", "bandjet_cmyk");
    const int refused = server.Submit("raw", broken, {"document-format=application/vnd.bandjet"}, &error);
    ASSERT_GT(refused, 0) << error;
    EXPECT_EQ(server.WaitForJob("raw", refused), "aborted");
    EXPECT_TRUE(ReadFileBytes(output).empty()) << "nothing of an invalid stream reaches the printer";
    const int sent = server.Submit("raw", valid, {"document-format=application/vnd.bandjet"}, &error);
    ASSERT_GT(sent, 0) << error;
    EXPECT_EQ(server.WaitForJob("raw", sent), "completed");
    EXPECT_EQ(ReadFileBytes(output), stream);
}

TEST_F(PrinterAppTest, WebInterfaceShowsStatusAndSettings) {
    FilePrinter("web", "bandjet_colour8");
    for (const char* path : {"/", "/web", "/web/printing", "/web/media"}) {
        const std::string page = HttpGet(server.port, path);
        EXPECT_EQ(page.substr(0, 13), "HTTP/1.0 200 ") << path << ": " << page.substr(0, 200);
    }
    EXPECT_NE(HttpGet(server.port, "/web").find("bandjet colour, eight planes"), std::string::npos);
    EXPECT_NE(HttpGet(server.port, "/web/printing").find("bandjet-mode-index"), std::string::npos);
}

// The failures ipp-everywhere.test reports, each for a reason outside this printer: the test
// asks for the override member "document-number", whose IPP name is "document-numbers", the one
// the printer lists; and PAPPL 1.3 names no job-state-reasons for a held job, as its list of
// reasons ends before job-hold-until-specified.
const std::set<std::string> kKnownMissing = {
    "overrides-supported WITH-VALUE \"document-number\"",
    "job-state-reasons",
};

// The sample documents ipp-1.1.test prints (Debian's cups-ipp-utils has none): PDF and PostScript
// on A4 and US Letter, and colour and grey JPEG, made by Ghostscript from the two test pages in
// the folder ipptool runs in. Returns an error message or "".
std::string MakeSampleDocuments(const std::string& folder) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> samples = {
        {"document-a4.pdf", {"-sDEVICE=pdfwrite", "-sPAPERSIZE=a4", "-dFIXEDMEDIA"}},
        {"document-letter.pdf", {"-sDEVICE=pdfwrite", "-sPAPERSIZE=letter", "-dFIXEDMEDIA", "-dPSFitPage"}},
        {"document-a4.ps", {"-sDEVICE=ps2write", "-sPAPERSIZE=a4", "-dFIXEDMEDIA"}},
        {"document-letter.ps", {"-sDEVICE=ps2write", "-sPAPERSIZE=letter", "-dFIXEDMEDIA", "-dPSFitPage"}},
        {"color.jpg", {"-sDEVICE=jpeg", "-r50", "-dLastPage=1"}},
        {"gray.jpg", {"-sDEVICE=jpeggray", "-r50", "-dLastPage=1"}},
    };
    for (const auto& [name, arguments] : samples) {
        if (std::string error = MakeWithGhostscript(arguments, folder + "/" + name); !error.empty()) return error;
    }
    return {};
}

// Waits until the printer has no pending or processing job (a held one stays held); false when
// that does not happen in time.
bool WaitUntilIdle(const AppServer& server, const std::string& printer, double timeoutSeconds) {
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < timeoutSeconds) {
        const RunResult listed = server.Command({"jobs", "-d", printer});
        // Jobs queued behind the one in print are held until their turn: they count as waiting.
        const bool busy = listed.output.find(" pending") != std::string::npos ||
                          listed.output.find(" processing ") != std::string::npos;
        if (listed.status == 0 && !busy) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

TEST_F(PrinterAppTest, IpptoolSeesAnIppEverywherePrinter) {
    const std::string output = FilePrinter("everywhere", "bandjet_cmyk");
    // printer-up-time counts whole seconds since the printer was made, and must be above 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string uri = server.PrinterUri("everywhere");

    const RunResult attributes = RunProgram({"ipptool", "-t", "-v", "-T", "30", uri, "get-printer-attributes.test"}, {}, 60);
    EXPECT_EQ(attributes.status, 0) << attributes.output;
    for (const char* wanted : {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in", "300dpi", "600dpi",
                               "print-color-mode-supported", "color", "monochrome", "image/pwg-raster",
                               "image/png", "image/jpeg", "application/vnd.bandjet", "bandjet-mode-index",
                               "media-left-margin-supported", "printer-state"}) {
        EXPECT_NE(attributes.output.find(wanted), std::string::npos) << wanted;
    }

    // ipptool looks for the files a test names in the folder it runs in. Its own document is a
    // PDF: PAPPL 1.3 prints PWG raster while it arrives, and a raster job that arrives as a queued
    // job starts can run beside it on the same device, which PAPPL then closes under one of them;
    // and its JPEG filter opens the document of a job that has none (Create-Job alone).
    ASSERT_EQ(MakeSampleDocuments(server.folder), "");
    const RunResult everywhere = RunProgram({"env", "-C", server.folder, "ipptool", "-t", "-T", "30", "-f",
                                             server.folder + "/document-a4.pdf", uri, "ipp-everywhere.test"}, {}, 240);
    EXPECT_EQ(everywhere.output.find("cannot be read"), std::string::npos) << everywhere.output;
    std::istringstream lines(everywhere.output);
    std::string line;
    int passed = 0, failed = 0, skipped = 0;
    while (std::getline(lines, line)) {
        if (line.find("[SKIP]") != std::string::npos) ++skipped;
        if (line.find("[PASS]") != std::string::npos) ++passed;
        if (line.find("[FAIL]") != std::string::npos) {
            ++failed;
            std::printf("[ ipptool  ] %s\n", line.c_str());
        }
        const size_t expected = line.find("EXPECTED: ");
        if (expected != std::string::npos) {
            const std::string what = line.substr(expected + 10);
            std::printf("[ ipptool  ]     %s\n", what.c_str());
            EXPECT_TRUE(kKnownMissing.count(what) != 0) << line;
        }
    }
    std::printf("[ ipptool  ] ipp-everywhere.test: %d passed, %d failed, %d skipped\n", passed, failed, skipped);
    // Every test of ipp-1.1.test runs, the PDF, PostScript and JPEG jobs among them, and they pass.
    EXPECT_GE(passed, 40);
    for (const char* printed : {"Print-Job with A4 PDF", "Print-Job with US Letter PostScript",
                                "Print-Job with Color JPEG on A4", "Get-Job-Attributes Until Job Complete"}) {
        // The last line of a test gives its result; a repeated one shows its count before.
        const std::regex result(std::string("\\n    ") + printed + " +\\[([A-Z0-9]{4})\\]");
        std::string last;
        for (auto m = std::sregex_iterator(everywhere.output.begin(), everywhere.output.end(), result);
             m != std::sregex_iterator(); ++m) {
            last = (*m)[1].str();
        }
        EXPECT_EQ(last, "PASS") << printed;
    }
    EXPECT_LE(failed, 2);

    // ipptool's own Print-Job printed the PWG pages too; every job ends and the stream is whole.
    // The jobs before printed in other modes too, so the stream starts again once they are done.
    // ipp-1.1.test's job held with job-hold-until indefinite is never released: it is cancelled.
    std::istringstream listed(server.Command({"jobs", "-d", "everywhere"}).output);
    for (std::string entry; std::getline(listed, entry);) {
        if (entry.find("Test Document w/Hold") == std::string::npos) continue;
        server.Command({"cancel", "-d", "everywhere", "-j", std::to_string(std::atoi(entry.c_str()))});
    }
    EXPECT_TRUE(WaitUntilIdle(server, "everywhere", 240)) << server.Command({"jobs", "-d", "everywhere"}).output;
    std::fclose(std::fopen(output.c_str(), "wb"));
    const RunResult printed = RunProgram({"ipptool", "-t", "-T", "30", "-f", SuiteDocuments().raster, uri,
                                   "print-job.test"}, {}, 60);
    EXPECT_EQ(printed.status, 0) << printed.output;
    EXPECT_TRUE(WaitUntilIdle(server, "everywhere", 120)) << server.Command({"jobs", "-d", "everywhere"}).output;
    print::PrintMode mode;
    ASSERT_TRUE(print::DescribeMode(74, &mode));
    const decode::DecodeResult decoded = DecodeFile(output, mode);
    EXPECT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    EXPECT_GE(decoded.pages.size(), 2u);
    std::printf("[ ipptool  ] %zu pages, %zu bytes from ipptool's jobs\n", decoded.pages.size(),
                ReadFileBytes(output).size());
}

// Copies asked for over IPP (a Print-Job with copies 3) and with "submit -o copies=3" print a PNG
// three times. PWG raster streams through page by page and is printed once: for it PAPPL
// answers copies-supported 1, so a client (CUPS's driverless queue among them) puts the copies
// in the raster itself. ("submit -n 3" sends no copies at all with PAPPL before 1.4.4: its -n
// sets an option the request never reads.)
TEST_F(PrinterAppTest, PrintsTheCopiesAskedFor) {
    const std::string test = server.folder + "/copies.test";
    std::FILE* file = std::fopen(test.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("{\n  NAME \"Print-Job with three copies\"\n  OPERATION Print-Job\n"
               "  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
               "  ATTR naturalLanguage attributes-natural-language en\n  ATTR uri printer-uri $uri\n"
               "  ATTR name requesting-user-name $user\n  ATTR mimeMediaType document-format $filetype\n"
               "  GROUP job-attributes-tag\n  ATTR integer copies 3\n  FILE $filename\n"
               "  STATUS successful-ok\n}\n",
               file);
    std::fclose(file);
    struct Case {
        const char* name;
        std::string Documents::*document;
        bool overIpp;  // ipptool's Print-Job, or the "submit" subcommand
        size_t pages;
    };
    const Documents& documents = SuiteDocuments();
    for (const Case& c : {Case{"ipp-png", &Documents::png, true, 3}, Case{"submit-png", &Documents::png, false, 3},
                          Case{"ipp-raster", &Documents::raster, true, 2}}) {
        SCOPED_TRACE(c.name);
        const std::string output = FilePrinter(c.name, "bandjet_cmyk");
        if (c.overIpp) {
            const RunResult printed = RunProgram({"ipptool", "-t", "-T", "30", "-f", documents.*c.document,
                                                  server.PrinterUri(c.name), test}, {}, 60);
            ASSERT_EQ(printed.status, 0) << printed.output;
            ASSERT_EQ(server.WaitForJob(c.name, 1), "completed");
        } else {
            std::string error;
            const int job = server.Submit(c.name, documents.*c.document, {"copies=3"}, &error);
            ASSERT_GT(job, 0) << error;
            ASSERT_EQ(server.WaitForJob(c.name, job), "completed");
        }
        print::PrintMode mode;
        ASSERT_TRUE(print::DescribeMode(74, &mode));
        const decode::DecodeResult decoded = DecodeFile(output, mode);
        ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
        EXPECT_EQ(decoded.pages.size(), c.pages);
        std::printf("[ copies   ] %s: %zu pages\n", c.name, decoded.pages.size());
    }
}

class PrinterAppDeviceTest : public PrinterAppTest {
protected:
    void AddSocketPrinter(const std::string& name, const std::string& driver) {
        // A small window, so a printer that stops reading soon holds the job up.
        ASSERT_TRUE(device.Bind(16384));
        ASSERT_TRUE(device.Listen());
        const RunResult added = server.Command({"add", "-d", name, "-m", driver, "-v", device.Uri()});
        ASSERT_EQ(added.status, 0) << added.output;
    }

    bool WaitForBytes(size_t count) {
        const auto start = Clock::now();
        while (device.Received() < count) {
            if (Clock::now() - start > std::chrono::seconds(30)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    SocketPrinter device;
};

TEST_F(PrinterAppDeviceTest, CancelMidPageEndsThePageAndTakesTheNextJob) {
    // The printer stops reading early in page 1; once the socket's buffers are full the job
    // waits inside a page, and is cancelled there.
    device.PauseAt(20000);
    AddSocketPrinter("cancelled", "bandjet_colour8");
    // PWG raster is printed while it arrives, so "submit" returns only when the job has ended.
    const int job = 1;  // the printer's first job
    std::string error;
    int submitted = 0;
    std::thread submitter([&] { submitted = server.Submit("cancelled", SuiteDocuments().raster600, {}, &error); });
    const bool started = WaitForBytes(20000);
    if (!started) {
        device.Stop();
        submitter.join();
    }
    ASSERT_TRUE(started) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.JobState("cancelled", job), "processing");
    const RunResult cancelled = server.Command({"cancel", "-d", "cancelled", "-j", std::to_string(job)});
    EXPECT_EQ(cancelled.status, 0) << cancelled.output;
    device.Resume();
    submitter.join();
    EXPECT_EQ(submitted, job) << error;
    EXPECT_EQ(server.WaitForJob("cancelled", job), "canceled");
    // The device is closed at the job's end, so its bytes are all in once the next job starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t end = device.Received();

    const int again = server.Submit("cancelled", SuiteDocuments().png, {}, &error);
    ASSERT_GT(again, 0) << error;
    EXPECT_EQ(server.WaitForJob("cancelled", again), "completed");
    device.Stop();
    const std::vector<uint8_t> bytes = device.Bytes();

    // Whole pages, the last one ended where the cancel came: short of the page's 7016 lines.
    const decode::DecodeResult decoded = decode::DecodeStream(bytes.data(), end, {5, 4, 0, false, true});
    EXPECT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    ASSERT_GE(decoded.pages.size(), 1u);
    ASSERT_LE(decoded.pages.size(), 2u);
    EXPECT_LT(decoded.pages.back().height, 7000) << "the page in print was ended at the cancel";
    std::printf("[ cancel   ] %zu page(s), the last %lld lines, %zu bytes\n", decoded.pages.size(),
                static_cast<long long>(decoded.pages.back().height), end);

    const decode::DecodeResult next =
        decode::DecodeStream(bytes.data() + end, bytes.size() - end, {5, 4, 0, false, true});
    EXPECT_FALSE(next.error);
    EXPECT_EQ(next.pages.size(), 1u);
}

// A full disk under a file:// printer: a second server whose files may not grow past a limit
// that falls inside page 2 of the job.
TEST_F(PrinterAppTest, FailingDeviceKeepsWholePagesAndTakesTheNextJob) {
    // The streams the jobs give when nothing fails, from the test's first server.
    const std::string reference = FilePrinter("reference", "bandjet_cmyk2");
    std::string error;
    const int first = server.Submit("reference", SuiteDocuments().raster, {}, &error);
    ASSERT_GT(first, 0) << error;
    ASSERT_EQ(server.WaitForJob("reference", first), "completed");
    const std::vector<uint8_t> expected = ReadFileBytes(reference);
    print::PrintMode mode;
    ASSERT_TRUE(print::DescribeMode(73, &mode));
    const decode::DecodeResult whole = DecodeFile(reference, mode);
    ASSERT_FALSE(whole.error);
    ASSERT_EQ(whole.pages.size(), 2u);
    // The limit falls halfway through page 2, wherever the pages' sizes put it.
    const long limit = static_cast<long>(whole.pages[0].endOffset + whole.pages[1].endOffset) / 2;
    std::fclose(std::fopen(reference.c_str(), "wb"));
    const int small = server.Submit("reference", SuiteDocuments().png, {"printer-resolution=300dpi"}, &error);
    ASSERT_GT(small, 0) << error;
    ASSERT_EQ(server.WaitForJob("reference", small), "completed");
    const std::vector<uint8_t> expectedNext = ReadFileBytes(reference);
    ASSERT_LT(static_cast<long>(expectedNext.size()), limit);

    AppServer full;
    full.fileSizeLimit = limit;
    ASSERT_EQ(full.Start(), "");
    const std::string output = full.folder + "/full.prn";
    std::fclose(std::fopen(output.c_str(), "wb"));
    ASSERT_EQ(full.AddPrinter("full", "bandjet_cmyk2", output), "");
    const int job = full.Submit("full", SuiteDocuments().raster, {}, &error);
    ASSERT_GT(job, 0) << error;
    EXPECT_EQ(full.WaitForJob("full", job), "aborted");
    const std::vector<uint8_t> got = ReadFileBytes(output);
    ASSERT_EQ(static_cast<long>(got.size()), limit);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "the device got other bytes";
    const decode::DecodeResult decoded = decode::DecodeStream(got.data(), got.size(), {1, 2, 0, false, true});
    ASSERT_GE(decoded.pages.size(), 1u);
    EXPECT_EQ(decoded.pages[0].endOffset, whole.pages[0].endOffset) << "page 1 arrived whole";
    std::printf("[ failing  ] the disk filled after %ld bytes: page 1 whole (%zu bytes)\n", limit,
                whole.pages[0].endOffset);

    // Room again on the disk: the next job prints whole.
    std::fclose(std::fopen(output.c_str(), "wb"));
    const int again = full.Submit("full", SuiteDocuments().png, {"printer-resolution=300dpi"}, &error);
    ASSERT_GT(again, 0) << error;
    EXPECT_EQ(full.WaitForJob("full", again), "completed");
    EXPECT_EQ(ReadFileBytes(output), expectedNext);
    EXPECT_FALSE(full.Stop());
    std::filesystem::remove_all(full.folder);
}

}  // namespace
}  // namespace bandjet::printer_app_test
