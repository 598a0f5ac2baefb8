// PDF and PostScript through bandjet-printer-app: each stream compared with the one the CUPS
// chain makes (Ghostscript's cups raster through rastertobandjet with the PPD's choices), page
// ranges and overrides, a cancel that ends Ghostscript, aborts that say why, the formats offered
// only with Ghostscript, and the supplies.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "decode/stream_decoder.h"

namespace bandjet::printer_app_test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a program with its standard output into a file (standard error dropped); exit status or -1.
int RunToFile(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              const std::string& output, double timeoutSeconds) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (SecondsSince(start) > timeoutSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The suite's documents: the two test pages as PDF and PostScript, a PostScript of many pages
// that takes a while to render, and a file that says it is a PDF and is not.
struct Documents {
    std::string pdf;
    std::string postscript;
    std::string longPostscript;
    std::string broken;
    std::string raster;
    std::string error;
};

const Documents& SuiteDocuments() {
    static const Documents documents = [] {
        const std::string& folder = DocumentFolder();
        Documents made{folder + "/two-pages.pdf", std::string(BANDJET_TEST_DATA) + "/two_pages.ps",
                       folder + "/long.ps", folder + "/broken.pdf", folder + "/page.pwg", {}};
        made.error += MakeWithGhostscript({"-sDEVICE=pdfwrite"}, made.pdf);
        made.error += MakeWithGhostscript({"-sDEVICE=pwgraster", "-r150", "-dcupsColorSpace=19",
                                           "-dcupsBitsPerColor=8", "-dLastPage=1"}, made.raster);
        // Forty A4 pages of fine stripes: a few seconds at 600 dpi, so a cancel lands mid-job.
        WriteText(made.longPostscript,
                  "%!PS\n1 1 40 { pop << /PageSize [595 842] >> setpagedevice\n"
                  "0 2 595 { dup 0 moveto 842 lineto 0.4 setlinewidth 0.6 0 0.8 setrgbcolor stroke } for\n"
                  "showpage } for\n");
        WriteText(made.broken, "%PDF-1.4\nnot a PDF document at all\n");
        return made;
    }();
    return documents;
}

struct StreamSettings {
    const char* colorModel;  // the PPD's *ColorModel choice
    const char* quality;     // its cupsPrintQuality choice
    int colorSpace;          // the raster the choice asks Ghostscript for
    int resolution;
    int firstPage = 0;       // 0: every page
    int lastPage = 0;
};

// The cupsBitsPerColor the PPD's colour model asks Ghostscript for, or 0 when it names none.
int PpdBitsPerColor(const std::string& colorModel) {
    std::ifstream ppd(BANDJET_PPD);
    const std::regex model("^\\*ColorModel " + colorModel + "/[^:]*:.*/cupsBitsPerColor (\\d+)");
    std::smatch match;
    for (std::string line; std::getline(ppd, line);) {
        if (std::regex_search(line, match, model)) return std::stoi(match[1]);
    }
    return 0;
}

// The stream a CUPS queue with the PPD makes of a document: Ghostscript's cups device at the
// choice's colour space and the bits the PPD asks for, on A4, then rastertobandjet with the
// choice marked.
std::vector<uint8_t> CupsChainStream(const std::string& document, const StreamSettings& settings,
                                     const std::string& folder) {
    const std::string raster = folder + "/reference.ras";
    const std::string stream = folder + "/reference.prn";
    std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=cups",
                                   "-sOutputFile=" + raster, "-r" + std::to_string(settings.resolution),
                                   "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
                                   "-dcupsColorSpace=" + std::to_string(settings.colorSpace),
                                   "-dcupsBitsPerColor=" + std::to_string(PpdBitsPerColor(settings.colorModel))};
    if (settings.firstPage > 0) gs.push_back("-dFirstPage=" + std::to_string(settings.firstPage));
    if (settings.lastPage > 0) gs.push_back("-dLastPage=" + std::to_string(settings.lastPage));
    gs.push_back(document);
    const RunResult rendered = RunProgram(gs, {}, 120);
    EXPECT_EQ(rendered.status, 0) << rendered.output;
    const std::string options = std::string("ColorModel=") + settings.colorModel + " cupsPrintQuality=" + settings.quality;
    const int filtered = RunToFile({BANDJET_FILTER, "1", "user", "title", "1", options, raster},
                                   {std::string("PPD=") + BANDJET_PPD}, stream, 120);
    EXPECT_EQ(filtered, 0);
    return ReadFileBytes(stream);
}

// An ipptool run in the given folder, where the files its tests name are looked for.
RunResult Ipptool(const std::string& folder, const std::vector<std::string>& arguments, double timeoutSeconds = 120) {
    std::vector<std::string> argv = {"env", "-C", folder, "ipptool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, {}, timeoutSeconds);
}

// The value ipptool -v prints for an attribute, or "".
std::string AttributeValue(const std::string& output, const std::string& name) {
    const std::regex line("\\n\\s*" + name + " \\([^)]*\\) = ([^\\n]*)");
    std::smatch match;
    return std::regex_search(output, match, line) ? match[1].str() : std::string();
}

// The printer's attributes of those names, as ipptool displays them.
std::string PrinterAttributes(const AppServer& server, const std::string& printer, const std::vector<std::string>& names) {
    std::string test =
        "{\n NAME \"Get-Printer-Attributes\"\n OPERATION Get-Printer-Attributes\n"
        " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
        " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
        " ATTR name requesting-user-name $user\n ATTR keyword requested-attributes all\n STATUS successful-ok\n";
    for (const std::string& name : names) test += " DISPLAY " + name + "\n";
    test += "}\n";
    const std::string path = server.folder + "/printer-attributes.test";
    WriteText(path, test);
    return Ipptool(server.folder, {"-t", server.PrinterUri(printer), path}).output;
}

class DocumentFilterTest : public ServerFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(SuiteDocuments().error, "");
        ServerFixture::SetUp();
    }

    // Prints the document and returns the printer's stream, empty when the job did not complete.
    std::vector<uint8_t> Print(const std::string& printer, const std::string& output, const std::string& document,
                               const std::vector<std::string>& options, double* seconds = nullptr) {
        std::fclose(std::fopen(output.c_str(), "wb"));
        std::string error;
        const auto start = Clock::now();
        const int job = server.Submit(printer, document, options, &error);
        EXPECT_GT(job, 0) << error;
        if (job <= 0) return {};
        const std::string state = server.WaitForJob(printer, job, 120);
        if (seconds != nullptr) *seconds = SecondsSince(start);
        EXPECT_EQ(state, "completed");
        return state == "completed" ? ReadFileBytes(output) : std::vector<uint8_t>();
    }

    // The job's attributes as ipptool shows them.
    std::string JobAttributes(const std::string& printer, int job) {
        const std::string test = server.folder + "/job-attributes.test";
        WriteText(test,
                  "{\n NAME \"Get-Job-Attributes\"\n OPERATION Get-Job-Attributes\n"
                  " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                  " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
                  " ATTR integer job-id " + std::to_string(job) + "\n ATTR name requesting-user-name $user\n"
                  " STATUS successful-ok\n}\n");
        return Ipptool(server.folder, {"-tv", server.PrinterUri(printer), test}).output;
    }
};

struct PrintCase {
    const char* name;
    const char* driver;
    std::string Documents::*document;
    std::vector<std::string> options;
    StreamSettings expected;
    size_t pages;
};

// The printer application's stream for a PDF or PostScript job is the one the CUPS queue makes of
// the same document with the same choices: same raster, same mode, byte for byte.
TEST_F(DocumentFilterTest, PrintsDocumentsAsTheCupsChainPrintsThem) {
    const std::vector<PrintCase> cases = {
        {"pdf-colour", "bandjet_cmyk", &Documents::pdf, {}, {"CMYK", "Normal", 6, 600}, 2},
        {"pdf-range-mono-300", "bandjet_cmyk", &Documents::pdf,
         {"page-ranges=2-2", "print-color-mode=monochrome", "printer-resolution=300dpi"}, {"Gray", "Normal", 3, 300, 2, 2}, 1},
        {"ps-high", "bandjet_cmyk2", &Documents::postscript, {"print-quality=high"}, {"CMYK2", "High", 6, 600}, 2},
        // PAPPL prints draft at the lowest resolution the driver has.
        {"ps-range-draft", "bandjet_cmyk", &Documents::postscript, {"page-ranges=1-1", "print-quality=draft"},
         {"CMYK", "Draft", 6, 300, 1, 1}, 1},
        {"pdf-eight-planes", "bandjet_colour8", &Documents::pdf, {"printer-resolution=300dpi"}, {"Colour8", "Normal", 6, 300}, 2},
        {"pdf-black-only", "bandjet_black", &Documents::pdf, {}, {"Gray", "Normal", 3, 600}, 2},
        {"pdf-one-bit", "bandjet_cmyk1", &Documents::pdf, {}, {"CMYK1", "Normal", 6, 600}, 2},
        {"ps-one-bit-black", "bandjet_cmyk1", &Documents::postscript, {"print-color-mode=monochrome"},
         {"Gray1", "Normal", 3, 600}, 2},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = FilePrinter(c.name, c.driver);
        double seconds = 0;
        const std::vector<uint8_t> printed = Print(c.name, output, SuiteDocuments().*c.document, c.options, &seconds);
        ASSERT_FALSE(printed.empty());
        const std::vector<uint8_t> expected = CupsChainStream(SuiteDocuments().*c.document, c.expected, server.folder);
        EXPECT_EQ(printed.size(), expected.size());
        EXPECT_TRUE(printed == expected) << "the stream differs from the CUPS chain's";
        const decode::DecodeResult decoded = decode::DecodeStream(printed.data(), printed.size(), {});
        EXPECT_FALSE(decoded.error);
        EXPECT_EQ(decoded.pages.size(), c.pages);
        std::printf("[ document ] %s: %zu page(s), %zu bytes, submit to completed %.2f s\n", c.name,
                    decoded.pages.size(), printed.size(), seconds);
    }
}

// Overrides print their pages in the mode of their own settings: the stream is the streams of the
// runs of pages, each printed on its own with those settings, one after the other.
TEST_F(DocumentFilterTest, OverridesPrintPagesInTheirOwnModes) {
    FilePrinter("lister", "bandjet_cmyk");
    const std::string attributes = PrinterAttributes(server, "lister", {"overrides-supported"});
    EXPECT_EQ(AttributeValue(attributes, "overrides-supported"), "document-numbers,pages,print-color-mode,print-quality");

    const std::string output = FilePrinter("overrides", "bandjet_cmyk");
    struct Case {
        const char* name;
        std::string overrides;  // the job's overrides, as ipptool writes them
        std::vector<std::vector<std::string>> runs;  // the options of each run printed on its own
    };
    const std::vector<Case> cases = {
        {"page 2 monochrome", "{ MEMBER rangeOfInteger pages 2-2 MEMBER keyword print-color-mode monochrome }",
         {{"page-ranges=1-1"}, {"page-ranges=2-2", "print-color-mode=monochrome"}}},
        {"two overrides",
         "{ MEMBER rangeOfInteger pages 1-1 MEMBER rangeOfInteger document-numbers 1-1 MEMBER enum print-quality 5 }"
         ",{ MEMBER rangeOfInteger pages 2-2 MEMBER keyword print-color-mode monochrome }",
         {{"page-ranges=1-1", "print-quality=high"}, {"page-ranges=2-2", "print-color-mode=monochrome"}}},
        {"for another document",
         "{ MEMBER rangeOfInteger document-numbers 2-2 MEMBER keyword print-color-mode monochrome }",
         {std::vector<std::string>{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected;
        for (const std::vector<std::string>& run : c.runs) {
            const std::vector<uint8_t> printed = Print("overrides", output, SuiteDocuments().pdf, run);
            ASSERT_FALSE(printed.empty());
            expected.insert(expected.end(), printed.begin(), printed.end());
        }
        std::fclose(std::fopen(output.c_str(), "wb"));
        const std::string test = server.folder + "/overrides.test";
        WriteText(test, "{\n NAME \"Print-Job with overrides\"\n OPERATION Print-Job\n"
                        " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                        " ATTR naturalLanguage attributes-natural-language en\n"
                        " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n"
                        " ATTR mimeMediaType document-format application/pdf\n"
                        " GROUP job-attributes-tag\n ATTR collection overrides " +
                            c.overrides + "\n FILE " + SuiteDocuments().pdf + "\n STATUS successful-ok\n}\n");
        const RunResult sent = Ipptool(server.folder, {"-t", server.PrinterUri("overrides"), test});
        ASSERT_EQ(sent.status, 0) << sent.output;
        for (int job = 1; job < 20; ++job) {
            if (!server.JobState("overrides", job).empty()) {
                EXPECT_EQ(server.WaitForJob("overrides", job, 120), "completed");
            }
        }
        const std::vector<uint8_t> printed = ReadFileBytes(output);
        EXPECT_EQ(printed.size(), expected.size());
        EXPECT_TRUE(printed == expected) << "the pages were not printed in their own modes";
    }
}

// A cancel ends Ghostscript by its process id and the page in print with the module's page end;
// the next job prints.
TEST_F(DocumentFilterTest, CancelEndsGhostscriptAndTheOpenPage) {
    const std::string output = FilePrinter("cancelled", "bandjet_cmyk");
    std::string error;
    const int job = server.Submit("cancelled", SuiteDocuments().longPostscript, {}, &error);
    ASSERT_GT(job, 0) << error;
    // Ghostscript's process id, from the job's log line, once some of the job has reached the device.
    const std::regex started("\\[Job " + std::to_string(job) + "\\] Rendering .* \\(process ([0-9]+)\\)");
    pid_t gs = -1;
    const auto start = Clock::now();
    while (SecondsSince(start) < 60 && (gs <= 0 || ReadFileBytes(output).size() < 200000)) {
        const std::vector<uint8_t> log = ReadFileBytes(server.folder + "/server.log");
        std::smatch match;
        const std::string text(log.begin(), log.end());
        if (std::regex_search(text, match, started)) gs = static_cast<pid_t>(std::stol(match[1].str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(gs, 0);
    ASSERT_EQ(server.JobState("cancelled", job), "processing");
    ASSERT_EQ(kill(gs, 0), 0) << "Ghostscript ended before the cancel";
    const auto cancelled = Clock::now();
    const RunResult cancel = server.Command({"cancel", "-d", "cancelled", "-j", std::to_string(job)});
    EXPECT_EQ(cancel.status, 0) << cancel.output;
    EXPECT_EQ(server.WaitForJob("cancelled", job, 30), "canceled");
    const double stopSeconds = SecondsSince(cancelled);
    // Reaped by the server: no such process any more.
    EXPECT_NE(kill(gs, 0), 0) << "Ghostscript still runs";
    const std::vector<uint8_t> bytes = ReadFileBytes(output);
    const decode::DecodeResult decoded = decode::DecodeStream(bytes.data(), bytes.size(), {});
    EXPECT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    EXPECT_GE(decoded.pages.size(), 1u);
    EXPECT_LT(decoded.pages.size(), 40u);
    std::printf("[ cancel   ] ended after %.2f s: %zu whole page(s), %zu bytes\n", stopSeconds, decoded.pages.size(),
                bytes.size());
    EXPECT_FALSE(Print("cancelled", output, SuiteDocuments().pdf, {}).empty());
}

// A job that cannot print says why in its job-state-message and job-state-reasons.
TEST_F(DocumentFilterTest, AbortedJobsSayWhy) {
    FilePrinter("aborting", "bandjet_cmyk");
    struct Case {
        const char* name;
        std::string Documents::*document;
        std::vector<std::string> options;
        const char* message;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"not a PDF", &Documents::broken, {}, "Ghostscript could not read the document: ", "document-format-error"},
        {"range past the end", &Documents::pdf, {"page-ranges=5-6"}, "The document has no page in the job's page range.",
         "document-unprintable-error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const int job = server.Submit("aborting", SuiteDocuments().*c.document, c.options, &error);
        ASSERT_GT(job, 0) << error;
        EXPECT_EQ(server.WaitForJob("aborting", job), "aborted");
        const std::string attributes = JobAttributes("aborting", job);
        EXPECT_NE(AttributeValue(attributes, "job-state-message").find(c.message), std::string::npos) << attributes;
        EXPECT_NE(AttributeValue(attributes, "job-state-reasons").find(c.reason), std::string::npos) << attributes;
        EXPECT_NE(AttributeValue(attributes, "job-state-reasons").find("aborted-by-system"), std::string::npos);
    }
}

// A held job, once released and printed, reports its reasons. PAPPL 1.3 keeps the hold's reason,
// which it cannot name and so reports no reasons at all while it stays: the printer drops it when
// the job starts. PWG raster is spooled like any other document, so it waits for its release too.
TEST_F(DocumentFilterTest, HeldJobsThatPrintReportTheirReasons) {
    FilePrinter("held", "bandjet_cmyk");
    struct Case {
        const char* format;
        std::string Documents::*document;
    };
    int job = 0;
    for (const Case& c : {Case{"image/pwg-raster", &Documents::raster}, Case{"application/pdf", &Documents::pdf}}) {
        SCOPED_TRACE(c.format);
        ++job;
        const std::string test = server.folder + "/hold.test";
        const std::string operation =
            " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
            " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
            " ATTR name requesting-user-name $user\n";
        std::string text = "{\n NAME \"Print-Job held\"\n OPERATION Print-Job\n" + operation +
                           " ATTR mimeMediaType document-format " + c.format +
                           "\n GROUP job-attributes-tag\n ATTR keyword job-hold-until indefinite\n FILE " +
                           SuiteDocuments().*c.document + "\n STATUS successful-ok\n EXPECT job-id\n}\n";
        text += "{\n NAME \"Release-Job\"\n OPERATION Release-Job\n" + operation +
                " ATTR integer job-id $job-id\n STATUS successful-ok\n}\n";
        WriteText(test, text);
        const RunResult sent = Ipptool(server.folder, {"-t", server.PrinterUri("held"), test});
        ASSERT_EQ(sent.status, 0) << sent.output;
        ASSERT_EQ(server.WaitForJob("held", job), "completed");
        const std::string attributes = JobAttributes("held", job);
        EXPECT_EQ(AttributeValue(attributes, "job-state-reasons"), "job-completed-successfully") << attributes;
    }
}

// PDF and PostScript are offered when Ghostscript is on the server's PATH, and not otherwise.
TEST(DocumentFormats, OfferedOnlyWithGhostscript) {
    ASSERT_EQ(SuiteDocuments().error, "");
    for (const bool withGhostscript : {true, false}) {
        SCOPED_TRACE(withGhostscript ? "with gs" : "without gs");
        AppServer server;
        if (!withGhostscript) server.extraEnvironment = {"PATH=/nonexistent"};
        ASSERT_EQ(server.Start(), "");
        const std::string path = server.folder + "/formats.prn";
        std::fclose(std::fopen(path.c_str(), "wb"));
        ASSERT_EQ(server.AddPrinter("formats", "bandjet_cmyk", path), "");
        const std::string attributes =
            PrinterAttributes(server, "formats", {"document-format-supported", "overrides-supported"});
        const std::string formats = AttributeValue(attributes, "document-format-supported");
        EXPECT_NE(formats.find("image/pwg-raster"), std::string::npos) << attributes;
        EXPECT_EQ(formats.find("application/pdf") != std::string::npos, withGhostscript) << formats;
        EXPECT_EQ(formats.find("application/postscript") != std::string::npos, withGhostscript) << formats;
        EXPECT_EQ(AttributeValue(attributes, "overrides-supported").empty(), !withGhostscript);
        EXPECT_FALSE(server.Stop());
        std::filesystem::remove_all(server.folder);
    }
}

// One supply per ink the driver's modes print, its level unknown (-2), and a supplies page.
TEST_F(DocumentFilterTest, ReportsOneSupplyPerInkWithItsLevelUnknown) {
    struct Case {
        const char* driver;
        const char* descriptions;
        const char* levels;
    };
    for (const Case& c : {Case{"bandjet_cmyk", "Cyan ink (C),Magenta ink (M),Yellow ink (Y),Black ink (k),Black ink (K)",
                               "-2,-2,-2,-2,-2"},
                          Case{"bandjet_black", "Black ink (K)", "-2"}}) {
        SCOPED_TRACE(c.driver);
        FilePrinter(c.driver, c.driver);
        const std::string attributes = PrinterAttributes(
            server, c.driver, {"printer-supply", "printer-supply-description", "marker-levels", "printer-supply-info-uri"});
        EXPECT_EQ(AttributeValue(attributes, "printer-supply-description"), c.descriptions) << attributes;
        EXPECT_EQ(AttributeValue(attributes, "marker-levels"), c.levels);
        EXPECT_NE(AttributeValue(attributes, "printer-supply").find("level=-2;"), std::string::npos);
        const std::string uri = AttributeValue(attributes, "printer-supply-info-uri");
        const size_t path = uri.find('/', uri.find("//") + 2);
        ASSERT_NE(path, std::string::npos) << uri;
        const std::string page = HttpGet(server.port, uri.substr(path));
        EXPECT_EQ(page.substr(0, 13), "HTTP/1.0 200 ") << uri << ": " << page.substr(0, 200);
        EXPECT_NE(page.find("Black ink (K)"), std::string::npos);
    }
}

}  // namespace
}  // namespace bandjet::printer_app_test
