// bandjet-printer-app as a client sees it: a server of the test's own, printers with file and
// FIFO devices, Ghostscript's PWG raster and a PNG printed through it, the streams decoded back,
// ipptool's printer tests, and a cancelled job and a failing device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "decode/stream_decoder.h"
#include "print/print_mode.h"

namespace bandjet::printer_app_test {
namespace {

using Clock = std::chrono::steady_clock;

// The suite's documents, made once: two A4 pages of PWG raster from Ghostscript, and a PNG.
struct Documents {
    std::string folder;
    std::string raster;
    std::string png;
    std::string error;
};

const Documents& SuiteDocuments() {
    static const Documents documents = [] {
        Documents made;
        std::string pattern = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                              "/bandjet-app-documents.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            made.error = "cannot make a folder";
            return made;
        }
        made.folder = pattern;
        made.raster = made.folder + "/two-pages.pwg";
        made.png = made.folder + "/page.png";
        const std::string source = std::string(BANDJET_TEST_DATA) + "/two_pages.ps";
        const RunResult raster = RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pwgraster",
                                      "-r300", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8",
                                      "-sOutputFile=" + made.raster, source}, {}, 60);
        const RunResult png = RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m",
                                   "-r60", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + made.png, source},
                                  {}, 60);
        if (raster.status != 0 || png.status != 0) made.error = "gs failed: " + raster.output + png.output;
        return made;
    }();
    return documents;
}

decode::DecodeResult DecodeFile(const std::string& path, const print::PrintMode& mode) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.colorMode == 5 ? 4 : mode.planes[0].bitsPerPixel;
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

class PrinterAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        started = Clock::now();
        const Documents& documents = SuiteDocuments();
        ASSERT_EQ(documents.error, "");
        const std::string error = server.Start();
        ASSERT_EQ(error, "");
    }

    void TearDown() override {
        const bool killed = server.Stop();
        EXPECT_FALSE(killed) << "the server did not end on 'shutdown'";
        if (HasFailure()) {
            const std::vector<uint8_t> log = ReadFileBytes(server.folder + "/server.log");
            const size_t keep = std::min<size_t>(log.size(), 6000);
            std::fprintf(stderr, "--- end of the server log ---\n%.*s\n", static_cast<int>(keep),
                         reinterpret_cast<const char*>(log.data() + log.size() - keep));
        } else {
            std::filesystem::remove_all(server.folder);
        }
        std::printf("[ time     ] %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());
    }

    // A printer whose device is a fresh empty file of the test's folder.
    std::string FilePrinter(const std::string& name, const std::string& driver) {
        const std::string path = server.folder + "/" + name + ".prn";
        std::fclose(std::fopen(path.c_str(), "wb"));
        const std::string error = server.AddPrinter(name, driver, path);
        EXPECT_EQ(error, "");
        return path;
    }

    Clock::time_point started;
    AppServer server;
};

struct PrintCase {
    const char* name;
    const char* driver;
    bool png;  // the PNG, else the two pages of PWG raster
    std::vector<std::string> options;
    int32_t mode;  // the print mode the job must run in
    size_t pages;
};

TEST_F(PrinterAppTest, PrintsRasterAndPngInTheChosenModes) {
    const std::vector<PrintCase> cases = {
        {"colour-normal", "bandjet_cmyk", false, {}, 1, 2},
        {"colour-high", "bandjet_cmyk", true, {"print-quality=high"}, 2, 1},
        {"colour-draft-mono", "bandjet_cmyk", false, {"print-quality=draft", "print-color-mode=monochrome"}, 20, 2},
        {"two-blacks", "bandjet_cmykk", false, {"print-quality=high"}, 98, 2},
        {"black-only", "bandjet_black", true, {"print-quality=normal"}, 21, 1},
        {"eight-planes", "bandjet_photo8", false, {"printer-resolution=300dpi"}, 1947, 2},
        {"mode-index", "bandjet_cmyk", true, {"bandjet-mode-index=889"}, 889, 1},
    };
    const Documents& documents = SuiteDocuments();
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = FilePrinter(c.name, c.driver);
        std::string error;
        const int job = server.Submit(c.name, c.png ? documents.png : documents.raster, c.options, &error);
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
            EXPECT_GT(first.stats.planeSetBands[3], 0u) << "no band under the full plane set";
        }
        // The command-line inspector agrees.
        const RunResult inspected = RunProgram({BANDJET_CLI, "inspect", "--mode", std::to_string(c.mode), output}, {}, 60);
        EXPECT_EQ(inspected.status, 0) << inspected.output;
        std::printf("[ job      ] %s: mode %d, %zu page(s), %zu bytes\n", c.name, c.mode, decoded.pages.size(),
                    ReadFileBytes(output).size());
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

// The failures ipp-everywhere.test reports, each for a reason of this printer's own.
const std::set<std::string> kKnownMissing = {
    "overrides-supported",         // page overrides are not implemented
    "printer-supply",              // the printer's link is one-way: ink levels are unknown
    "printer-supply-description",
};

TEST_F(PrinterAppTest, IpptoolSeesAnIppEverywherePrinter) {
    const std::string output = FilePrinter("everywhere", "bandjet_cmyk");
    // printer-up-time counts whole seconds since the printer was made, and must be above 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string uri = server.PrinterUri("everywhere");

    const RunResult attributes = RunProgram({"ipptool", "-t", "-v", "-T", "30", uri, "get-printer-attributes.test"}, {}, 60);
    EXPECT_EQ(attributes.status, 0) << attributes.output;
    for (const char* wanted : {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in", "300dpi", "600dpi",
                               "print-color-mode-supported", "color", "monochrome", "image/pwg-raster",
                               "image/png", "image/jpeg", "application/vnd.bandjet", "bandjet-mode-index-supported",
                               "media-left-margin-supported", "printer-state"}) {
        EXPECT_NE(attributes.output.find(wanted), std::string::npos) << wanted;
    }

    const RunResult everywhere = RunProgram({"ipptool", "-t", "-T", "30", "-f", SuiteDocuments().raster, uri,
                                      "ipp-everywhere.test"}, {}, 240);
    std::istringstream lines(everywhere.output);
    std::string line;
    int passed = 0, failed = 0;
    while (std::getline(lines, line)) {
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
    std::printf("[ ipptool  ] ipp-everywhere.test: %d passed, %d failed\n", passed, failed);
    EXPECT_GE(passed, 10);
    EXPECT_LE(failed, 1);

    // ipptool's own Print-Job printed the PWG pages too; every job ends and the stream is whole.
    const RunResult printed = RunProgram({"ipptool", "-t", "-T", "30", "-f", SuiteDocuments().raster, uri,
                                   "print-job.test"}, {}, 60);
    EXPECT_EQ(printed.status, 0) << printed.output;
    for (int job = 1; job < 40; ++job) {
        const std::string state = server.JobState("everywhere", job);
        if (state.empty()) continue;
        EXPECT_NE(server.WaitForJob("everywhere", job), "");
    }
    print::PrintMode mode;
    ASSERT_TRUE(print::DescribeMode(1, &mode));
    const decode::DecodeResult decoded = DecodeFile(output, mode);
    EXPECT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    EXPECT_GE(decoded.pages.size(), 2u);
    std::printf("[ ipptool  ] %zu pages, %zu bytes from ipptool's jobs\n", decoded.pages.size(),
                ReadFileBytes(output).size());
}

// A FIFO as the printer's device: the test reads what the printer would receive.
struct FifoReader {
    std::string path;
    std::vector<uint8_t> received;
    std::thread thread;

    // Reads until the writer closes; with stopAt set, pauses there until resume is true, or
    // closes the FIFO there when closeAtStop is set.
    void Start(size_t stopAt, bool closeAtStop, const bool* resume) {
        thread = std::thread([this, stopAt, closeAtStop, resume] {
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0) return;
            uint8_t buffer[4096];
            bool paused = false;
            for (;;) {
                size_t want = sizeof buffer;
                if (stopAt > 0 && !paused && received.size() < stopAt) want = std::min(want, stopAt - received.size());
                if (stopAt > 0 && !paused && received.size() == stopAt) {
                    if (closeAtStop) break;
                    const auto start = Clock::now();
                    while (!*resume && Clock::now() - start < std::chrono::seconds(30)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    paused = true;
                }
                const ssize_t got = read(fd, buffer, want);
                if (got <= 0) break;
                received.insert(received.end(), buffer, buffer + got);
            }
            close(fd);
        });
    }

    void Join() {
        if (thread.joinable()) thread.join();
    }
};

class PrinterAppFifoTest : public PrinterAppTest {
protected:
    // A printer whose device is a FIFO of the test's folder.
    std::string FifoPrinter(const std::string& name, const std::string& driver) {
        const std::string path = server.folder + "/" + name + ".fifo";
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(server.AddPrinter(name, driver, path), "");
        return path;
    }

    // Frees a reader that still waits for a writer that never came.
    static void Unblock(const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
};

TEST_F(PrinterAppFifoTest, CancelMidPageEndsThePageAndTakesTheNextJob) {
    FifoReader reader;
    reader.path = FifoPrinter("cancelled", "bandjet_photo8");
    bool resume = false;
    // Stop reading inside page 1, so the job is stuck in its first page while it is cancelled.
    reader.Start(20000, false, &resume);
    std::string error;
    const int job = server.Submit("cancelled", SuiteDocuments().raster, {}, &error);
    ASSERT_GT(job, 0) << error;
    const auto start = Clock::now();
    while (reader.received.size() < 20000 && Clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const RunResult cancelled = server.Command({"cancel", "-d", "cancelled", "-j", std::to_string(job)});
    EXPECT_EQ(cancelled.status, 0) << cancelled.output;
    resume = true;
    const std::string state = server.WaitForJob("cancelled", job);
    Unblock(reader.path);
    reader.Join();
    EXPECT_EQ(state, "canceled");

    print::PrintMode mode;
    ASSERT_TRUE(print::DescribeMode(1947, &mode));
    const decode::DecodeResult decoded =
        decode::DecodeStream(reader.received.data(), reader.received.size(), {5, 4, 0, false, true});
    EXPECT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    ASSERT_EQ(decoded.pages.size(), 1u) << "the cancel came in page 1: it ends, no page follows";
    EXPECT_LT(decoded.pages[0].height, 3508) << "page 1 was cut short by the cancel";
    std::printf("[ cancel   ] 1 page of %lld lines, %zu bytes\n", static_cast<long long>(decoded.pages[0].height),
                reader.received.size());

    FifoReader next;
    next.path = reader.path;
    next.Start(0, false, nullptr);
    const int again = server.Submit("cancelled", SuiteDocuments().png, {}, &error);
    ASSERT_GT(again, 0) << error;
    EXPECT_EQ(server.WaitForJob("cancelled", again), "completed");
    Unblock(next.path);
    next.Join();
    const decode::DecodeResult nextDecoded =
        decode::DecodeStream(next.received.data(), next.received.size(), {5, 4, 0, false, true});
    EXPECT_FALSE(nextDecoded.error);
    EXPECT_EQ(nextDecoded.pages.size(), 1u);
}

TEST_F(PrinterAppFifoTest, FailingDeviceKeepsWholePagesAndTakesTheNextJob) {
    // The stream the job gives when nothing fails, to know where its pages end.
    const std::string reference = FilePrinter("reference", "bandjet_cmyk");
    std::string error;
    const int first = server.Submit("reference", SuiteDocuments().raster, {}, &error);
    ASSERT_GT(first, 0) << error;
    ASSERT_EQ(server.WaitForJob("reference", first), "completed");
    print::PrintMode mode;
    ASSERT_TRUE(print::DescribeMode(1, &mode));
    const decode::DecodeResult whole = DecodeFile(reference, mode);
    ASSERT_FALSE(whole.error);
    ASSERT_EQ(whole.pages.size(), 2u);
    // The device takes page 1 and half of page 2, then goes away.
    const size_t cut = whole.pages[0].endOffset + (whole.pages[1].endOffset - whole.pages[1].offset) / 2;

    FifoReader reader;
    reader.path = FifoPrinter("failing", "bandjet_cmyk");
    reader.Start(cut, true, nullptr);
    const int job = server.Submit("failing", SuiteDocuments().raster, {}, &error);
    ASSERT_GT(job, 0) << error;
    const std::string state = server.WaitForJob("failing", job);
    Unblock(reader.path);
    reader.Join();
    EXPECT_EQ(state, "aborted");
    ASSERT_EQ(reader.received.size(), cut);
    const std::vector<uint8_t> expected = ReadFileBytes(reference);
    EXPECT_TRUE(std::equal(reader.received.begin(), reader.received.end(), expected.begin()))
        << "the device received other bytes than the job sends";
    const decode::DecodeResult decoded =
        decode::DecodeStream(reader.received.data(), reader.received.size(), {1, 2, 0, false, true});
    ASSERT_GE(decoded.pages.size(), 1u);
    EXPECT_EQ(decoded.pages[0].endOffset, whole.pages[0].endOffset) << "page 1 arrived whole";
    std::printf("[ failing  ] device closed after %zu bytes: page 1 whole (%zu bytes)\n", cut,
                whole.pages[0].endOffset);

    FifoReader next;
    next.path = reader.path;
    next.Start(0, false, nullptr);
    const int again = server.Submit("failing", SuiteDocuments().raster, {}, &error);
    ASSERT_GT(again, 0) << error;
    EXPECT_EQ(server.WaitForJob("failing", again), "completed");
    Unblock(next.path);
    next.Join();
    EXPECT_EQ(next.received, expected) << "the next job prints the same stream again";
}

}  // namespace
}  // namespace bandjet::printer_app_test
