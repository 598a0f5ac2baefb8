// What bandjet-printer-app does with the documents it takes, as a client sees it: pictures of every
// kind the image library reads, placed on the page; documents cut short or broken, which end the
// job at once with their reason in job-state-message and job-state-reasons; large streams of the
// printer's own language, in bounded memory; jobs in the order they were submitted; and the print
// mode as a named choice.
#include <fcntl.h>
#include <unistd.h>

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "decode/stream_decoder.h"
#include "picture_files.h"
#include "print/print_mode.h"
#include "socket_printer.h"

namespace bandjet::printer_app_test {
namespace {

using Clock = std::chrono::steady_clock;

using print::PixelKind;
using print::testing::JpegStyle;
using print::testing::Picture8;
using print::testing::WriteBytes;
using print::testing::WriteJpeg;
using print::testing::WritePng;

// Dark ink in a band across the middle, noise elsewhere (which compresses badly, so a cut falls
// inside the pixel data), or white paper elsewhere.
Picture8 MakePicture(int width, int height, PixelKind kind, uint8_t ink, bool noise = true) {
    const int channels = print::ChannelCount(kind);
    Picture8 picture{width, height, kind, std::vector<uint8_t>(static_cast<size_t>(width) * height * channels)};
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * channels; ++x) {
            const bool band = y > height / 3 && y < 2 * height / 3;
            picture.samples[static_cast<size_t>(y) * width * channels + x] =
                band ? ink : noise ? static_cast<uint8_t>(random() % 256) : uint8_t{255};
        }
    }
    return picture;
}

// The JPEGs a client sends: libjpeg's defaults at quality 90, CMYK with or without an Adobe marker.
JpegStyle ClientJpeg(bool adobe) { return JpegStyle{90, true, adobe, 0}; }

// A PWG raster page of 8-bit sRGB as a client would send it: bands of 32 flat lines, which
// compress to little, and 32 lines of noise, which do not.
void WriteRaster(const std::string& path, unsigned width, unsigned height, unsigned dpi) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a4_210x297mm"), "srgb_8", static_cast<int>(dpi),
                            static_cast<int>(dpi), "one-sided", "normal");
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsBytesPerLine = width * 3;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<uint8_t> line(header.cupsBytesPerLine);
    std::mt19937 random(3);
    for (unsigned y = 0; y < height; ++y) {
        for (uint8_t& value : line) value = y % 64 < 32 ? uint8_t{40} : static_cast<uint8_t>(random() % 256);
        cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
    }
    cupsRasterClose(raster);
    close(fd);
}

// A job's state, message and reasons as Get-Job-Attributes answers them.
struct JobAttributes {
    std::string state;
    std::string message;
    std::string reasons;
};

JobAttributes GetJobAttributes(const AppServer& server, const std::string& printer, int job) {
    const std::string test = server.folder + "/get-job.test";
    std::ofstream(test) << "{\n NAME \"job\"\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                           " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                           " ATTR uri printer-uri $uri\n ATTR integer job-id " << job
                        << "\n STATUS successful-ok\n DISPLAY job-state\n DISPLAY job-state-message\n"
                           " DISPLAY job-state-reasons\n}\n";
    const RunResult run = RunProgram({"ipptool", "-t", "-T", "20", server.PrinterUri(printer), test}, {}, 30);
    JobAttributes attributes;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos) continue;
        const std::string value = line.substr(equals + 3);
        if (line.find("job-state (") != std::string::npos) attributes.state = value;
        if (line.find("job-state-message (") != std::string::npos) attributes.message = value;
        if (line.find("job-state-reasons (") != std::string::npos) attributes.reasons = value;
    }
    return attributes;
}

// Sends one IPP request of a test file's own to the printer; returns ipptool's status.
int RunIppTest(const AppServer& server, const std::string& printer, const std::string& body) {
    const std::string test = server.folder + "/request.test";
    std::ofstream(test) << "{\n NAME \"request\"\n" << body << "\n}\n";
    return RunProgram({"ipptool", "-t", "-T", "20", server.PrinterUri(printer), test}, {}, 30).status;
}

// Under the address sanitizer the server's resident memory is mostly the sanitizer's own (its
// shadow and its quarantine of freed blocks), so bounds on it hold in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsTheProgramsOwn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsTheProgramsOwn = false;
#else
constexpr bool kMemoryIsTheProgramsOwn = true;
#endif
#else
constexpr bool kMemoryIsTheProgramsOwn = true;
#endif

// The server's peak resident memory so far, in KiB, from /proc.
long PeakKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The first and last lines of a page that carry ink on any plane, or {-1, -1}.
std::pair<long, long> InkedRows(const decode::DecodedPage& page) {
    long first = -1, last = -1;
    for (const decode::DecodedPlane& plane : page.planes) {
        for (size_t y = 0; y < plane.lines.size(); ++y) {
            const std::vector<uint8_t>& line = plane.lines[y];
            if (std::any_of(line.begin(), line.end(), [](uint8_t b) { return b != 0; })) {
                if (first < 0 || static_cast<long>(y) < first) first = static_cast<long>(y);
                last = std::max(last, static_cast<long>(y));
            }
        }
    }
    return {first, last};
}

class JobInputTest : public ServerFixture {};

// The stream of a job, its colour mode told by its plane sets.
decode::DecodeResult DecodeOutput(const std::string& path, int bitsPerPixel, bool reconstruct) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    decode::DecodeOptions options;
    options.bitsPerPixel = bitsPerPixel;
    options.reconstruct = reconstruct;
    return decode::DecodeStream(bytes.data(), bytes.size(), options);
}

// Every kind of picture the image library reads, printed on A4 at 300 dpi (2480 x 3507 pixels,
// margins of 40 pixels at the sides and 59 at the top and bottom) with print-scaling "fit". A
// picture four times as wide as it is high fills the printable width (2400 pixels) and is 600
// lines high, centred between the margins: its ink lies on lines 1453 to 2052.
TEST_F(JobInputTest, PrintsPngAndJpegOfEveryKindPlacedOnThePage) {
    struct Case {
        const char* name;
        const char* file;
        PixelKind kind;
        bool jpeg;
        bool adobe;
        uint8_t ink;  // the band's samples: dark for light values, full for ink
    };
    const Case cases[] = {
        {"png-rgb", "rgb.png", PixelKind::Rgb, false, false, 30},
        {"png-grey", "grey.png", PixelKind::Grey, false, false, 30},
        {"jpeg-grey", "grey.jpg", PixelKind::Grey, true, false, 30},
        {"jpeg-rgb", "rgb.jpg", PixelKind::Rgb, true, false, 30},
        {"jpeg-cmyk", "cmyk.jpg", PixelKind::Cmyk, true, false, 230},
        {"jpeg-cmyk-adobe", "cmyk-adobe.jpg", PixelKind::Cmyk, true, true, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture8 picture = MakePicture(400, 100, c.kind, c.ink);
        const std::string file = Path(c.file);
        if (c.jpeg) {
            WriteJpeg(file, picture, {}, ClientJpeg(c.adobe));
        } else {
            WritePng(file, picture);
        }
        const std::string output = FilePrinter(c.name, "bandjet_cmyk");
        std::string error;
        const int job = server.Submit(c.name, file, {"printer-resolution=300dpi", "print-scaling=fit"}, &error);
        ASSERT_GT(job, 0) << error;
        const std::string state = server.WaitForJob(c.name, job, 30);
        EXPECT_EQ(state, "completed") << GetJobAttributes(server, c.name, job).message;
        if (state != "completed") continue;
        // The colour pictures print in the driver's colour mode, the grey ones in its black mode;
        // both have 4 bits per pixel.
        const decode::DecodeResult decoded = DecodeOutput(output, 4, true);
        ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
        ASSERT_EQ(decoded.pages.size(), 1u);
        const auto [first, last] = InkedRows(decoded.pages[0]);
        EXPECT_LE(std::abs(first - 1453), 2);
        EXPECT_LE(std::abs(last - 2052), 2);
        std::printf("[ picture  ] %s: ink on lines %ld to %ld\n", c.name, first, last);
    }
}

// By default (print-scaling "auto") a picture prints at the size its file states, or one pixel per
// dot when it states none, shrunk only when it is larger than the printable area, and centred:
// on A4 at 300 dpi the printable area is 3389 lines high from line 59.
TEST_F(JobInputTest, PicturesPrintAtTheSizeTheirFileStates) {
    struct Case {
        const char* name;
        int pixelsPerInch;  // 0: none stated
        long first, last;   // inked lines
    };
    const Case cases[] = {
        {"no-resolution", 0, 59 + (3389 - 100) / 2, 59 + (3389 - 100) / 2 + 99},  // 400 x 100 dots
        {"stated-150-ppi", 150, 59 + (3389 - 200) / 2, 59 + (3389 - 200) / 2 + 199},     // 800 x 200 dots
        {"stated-10-ppi", 10, 1453, 2052},  // 40 inches wide: shrunk to the printable width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(std::string(c.name) + ".png");
        WritePng(file, MakePicture(400, 100, PixelKind::Rgb, 30), {}, c.pixelsPerInch);
        const std::string output = FilePrinter(c.name, "bandjet_cmyk");
        std::string error;
        const int job = server.Submit(c.name, file, {"printer-resolution=300dpi"}, &error);
        ASSERT_GT(job, 0) << error;
        const std::string state = server.WaitForJob(c.name, job, 30);
        ASSERT_EQ(state, "completed") << GetJobAttributes(server, c.name, job).message;
        const decode::DecodeResult decoded = DecodeOutput(output, 4, true);
        ASSERT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
        ASSERT_EQ(decoded.pages.size(), 1u);
        const auto [first, last] = InkedRows(decoded.pages[0]);
        EXPECT_LE(std::abs(first - c.first), 2);
        EXPECT_LE(std::abs(last - c.last), 2);
    }
}

// A document cut short, or not what its format says, fails its job once and at once, with the
// reason where ipptool finds it; the server is idle afterwards and prints the next job.
TEST_F(JobInputTest, BrokenDocumentsFailTheirJobWithTheirReason) {
    WritePng(Path("whole.png"), MakePicture(800, 800, PixelKind::Rgb, 30));
    WriteJpeg(Path("whole.jpg"), MakePicture(800, 800, PixelKind::Rgb, 30), {}, ClientJpeg(false));
    WriteRaster(Path("whole.pwg"), 2479, 3508, 300);
    auto cut = [&](const std::string& from, const std::string& to, size_t size) {
        std::vector<uint8_t> bytes = ReadFileBytes(Path(from));
        ASSERT_GT(bytes.size(), size);
        bytes.resize(size);
        WriteBytes(Path(to), bytes);
    };
    cut("whole.png", "cut.png", 100000);
    cut("whole.jpg", "cut.jpg", 40000);
    // The page header (4 + 1796 bytes) and 5,000 bytes of raster.
    cut("whole.pwg", "cut.pwg", 4 + 1796 + 5000);
    WriteBytes(Path("text.png"), std::vector<uint8_t>(5000, 'x'));
    const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    WriteBytes(Path("picture.gif"), std::vector<uint8_t>(gif, gif + sizeof gif - 1));

    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* message;  // part of job-state-message
    };
    const Case cases[] = {
        {"cut.png", {}, "The picture cannot be read"},
        {"cut.jpg", {}, "The picture cannot be read"},
        {"cut.pwg", {}, "of its 3508 lines"},
        {"text.png", {"document-format=image/png"}, "not a PNG image"},
        // PAPPL 1.3 accepts a format that is not in document-format-supported; its job ends at once.
        {"picture.gif", {}, "a format the printer does not take"},
    };
    const std::string output = FilePrinter("broken", "bandjet_cmyk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        const auto start = Clock::now();
        const int job = server.Submit("broken", Path(c.file), c.options, &error);
        ASSERT_GT(job, 0) << error;
        EXPECT_EQ(server.WaitForJob("broken", job, 20), "aborted");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const JobAttributes attributes = GetJobAttributes(server, "broken", job);
        EXPECT_NE(attributes.message.find(c.message), std::string::npos) << attributes.message;
        EXPECT_NE(attributes.reasons.find("document-format-error"), std::string::npos) << attributes.reasons;
        std::printf("[ broken   ] %s: %s after %.1f s: %s (%s)\n", c.file, attributes.state.c_str(), seconds,
                    attributes.message.c_str(), attributes.reasons.c_str());
    }
    // What reached the printer before each failure was ended as a page: the stream is whole.
    const decode::DecodeResult decoded = DecodeOutput(output, 4, false);
    EXPECT_FALSE(decoded.error) << decode::FormatError(*decoded.error);
    std::printf("[ broken   ] the printer received %zu ended pages\n", decoded.pages.size());
    // Each reader's complaint is logged once, not once a row.
    const std::string log = ReadFileText(server.folder + "/server.log");
    size_t complaints = 0;
    for (size_t at = log.find("Read Error"); at != std::string::npos; at = log.find("Read Error", at + 1)) ++complaints;
    EXPECT_LE(complaints, 4u);

    const int next = [&] {
        std::string error;
        return server.Submit("broken", Path("whole.png"), {"printer-resolution=300dpi"}, &error);
    }();
    ASSERT_GT(next, 0);
    EXPECT_EQ(server.WaitForJob("broken", next, 30), "completed");
}

// Refusals name what a client of the printer can change: its attributes, not the command line's
// options.
TEST_F(JobInputTest, RefusalsNameThePrintersAttributes) {
    WriteRaster(Path("wide.pwg"), 9000, 32, 1200);
    WritePng(Path("small.png"), MakePicture(40, 30, PixelKind::Rgb, 30));
    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* message;
    };
    const Case cases[] = {
        {"wide.pwg", {}, "printer-resolution"},
        {"small.png", {"bandjet-mode-index=mode-3"}, "bandjet-mode-index mode-3: print mode 3"},
        {"small.png", {"bandjet-mode-index=fast"}, "bandjet-mode-index 'fast'"},
    };
    FilePrinter("refusing", "bandjet_cmyk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        const int job = server.Submit("refusing", Path(c.file), c.options, &error);
        ASSERT_GT(job, 0) << error;
        EXPECT_EQ(server.WaitForJob("refusing", job, 20), "aborted");
        const JobAttributes attributes = GetJobAttributes(server, "refusing", job);
        EXPECT_NE(attributes.message.find(c.message), std::string::npos) << attributes.message;
        EXPECT_EQ(attributes.message.find("--"), std::string::npos) << attributes.message;
        EXPECT_NE(attributes.reasons.find("document-unprintable-error"), std::string::npos) << attributes.reasons;
        std::printf("[ refusal  ] %s\n", attributes.message.c_str());
    }
}

// A large stream of the printer's own language: checked whole before a byte goes out, then sent
// unchanged, with the server's memory bounded by its window rather than by the job.
TEST_F(JobInputTest, RawStreamsAreCheckedAndSentInBoundedMemory) {
    const std::string made = FilePrinter("maker", "bandjet_cmyk");
    WritePng(Path("page.png"), MakePicture(600, 800, PixelKind::Rgb, 30, false));
    std::string error;
    const int first = server.Submit("maker", Path("page.png"), {"printer-resolution=300dpi", "print-scaling=fit"}, &error);
    ASSERT_GT(first, 0) << error;
    ASSERT_EQ(server.WaitForJob("maker", first, 30), "completed");
    const std::vector<uint8_t> page = ReadFileBytes(made);
    ASSERT_GT(page.size(), 100000u);

    // About 96 MB of whole pages; the same with its last page cut short.
    constexpr size_t kStreamBytes = size_t{96} << 20;
    std::vector<uint8_t> stream;
    while (stream.size() < kStreamBytes) stream.insert(stream.end(), page.begin(), page.end());
    const size_t pages = stream.size() / page.size();
    WriteBytes(Path("large.prn"), stream);
    std::vector<uint8_t> broken = stream;
    broken.resize(broken.size() - page.size() / 2);
    WriteBytes(Path("broken.prn"), broken);
    broken.clear();

    const std::string output = FilePrinter("raw", "bandjet_cmyk");
    const long before = PeakKib(server.pid);
    const int refused = server.Submit("raw", Path("broken.prn"), {"document-format=application/vnd.bandjet"}, &error);
    ASSERT_GT(refused, 0) << error;
    EXPECT_EQ(server.WaitForJob("raw", refused, 60), "aborted");
    EXPECT_TRUE(ReadFileBytes(output).empty()) << "nothing of an invalid stream reaches the printer";
    const JobAttributes attributes = GetJobAttributes(server, "raw", refused);
    EXPECT_NE(attributes.message.find("not a valid printer stream"), std::string::npos) << attributes.message;
    const long afterRefused = PeakKib(server.pid);

    const auto start = Clock::now();
    const int sent = server.Submit("raw", Path("large.prn"), {"document-format=application/vnd.bandjet"}, &error);
    ASSERT_GT(sent, 0) << error;
    EXPECT_EQ(server.WaitForJob("raw", sent, 90), "completed");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long after = PeakKib(server.pid);
    EXPECT_TRUE(ReadFileBytes(output) == stream) << "the stream arrives unchanged";
    std::printf("[ raw      ] %zu pages, %zu bytes in %.1f s; server peak %ld KiB before, %ld after the refused "
                "job, %ld after the printed one\n",
                pages, stream.size(), seconds, before, afterRefused, after);
    // Held whole, the stream alone would raise the peak by its size; in windows it costs a
    // fraction of it.
    if (kMemoryIsTheProgramsOwn) {
        const long half = static_cast<long>(stream.size() / 2048);
        EXPECT_LT(afterRefused - before, half);
        EXPECT_LT(after - before, half);
    }
}

// The check's window ends at a whole page: a page larger than the window still passes, and an
// error in the middle of the stream, far from any window's end, is the stream's own.
TEST_F(JobInputTest, RawStreamsAreCheckedAcrossWindows) {
    const std::string made = FilePrinter("maker", "bandjet_cmyk");
    auto make = [&](const Picture8& picture, const char* name) {
        WritePng(Path(name), picture);
        std::fclose(std::fopen(made.c_str(), "wb"));
        std::string error;
        const int job = server.Submit("maker", Path(name), {"printer-resolution=300dpi", "print-scaling=fit"}, &error);
        EXPECT_GT(job, 0) << error;
        EXPECT_EQ(server.WaitForJob("maker", job, 60), "completed");
        return ReadFileBytes(made);
    };
    const std::vector<uint8_t> small = make(MakePicture(60, 80, PixelKind::Rgb, 30, false), "small.png");
    ASSERT_GT(small.size() * 8, size_t{8} << 20) << "the damaged page must lie past the first window";
    // Noise over the whole page: its stream is larger than the first window of 8 MiB.
    const std::vector<uint8_t> large = make(MakePicture(1200, 1450, PixelKind::Rgb, 30), "noise.png");
    ASSERT_GT(large.size(), size_t{8} << 20);

    std::vector<uint8_t> mixed;
    for (int i = 0; i < 3; ++i) mixed.insert(mixed.end(), small.begin(), small.end());
    mixed.insert(mixed.end(), large.begin(), large.end());
    for (int i = 0; i < 3; ++i) mixed.insert(mixed.end(), small.begin(), small.end());
    WriteBytes(Path("mixed.prn"), mixed);
    // Eight copies of the small page, then (past the first window) one whose command in the
    // middle lost its escape byte, then three more.
    std::vector<uint8_t> damaged;
    for (int i = 0; i < 12; ++i) {
        const size_t start = damaged.size();
        damaged.insert(damaged.end(), small.begin(), small.end());
        if (i == 8) {
            const size_t command = std::string(damaged.begin() + static_cast<long>(start + small.size() / 2), damaged.end())
                                       .find("\x1b(");
            ASSERT_NE(command, std::string::npos);
            damaged[start + small.size() / 2 + command] = 0;
        }
    }
    WriteBytes(Path("damaged.prn"), damaged);

    const std::string output = FilePrinter("raw", "bandjet_cmyk");
    std::string error;
    const int refused = server.Submit("raw", Path("damaged.prn"), {"document-format=application/vnd.bandjet"}, &error);
    ASSERT_GT(refused, 0) << error;
    EXPECT_EQ(server.WaitForJob("raw", refused, 60), "aborted");
    EXPECT_TRUE(ReadFileBytes(output).empty());
    const JobAttributes attributes = GetJobAttributes(server, "raw", refused);
    EXPECT_NE(attributes.message.find("not a valid printer stream: offset"), std::string::npos) << attributes.message;
    std::printf("[ raw      ] %s\n", attributes.message.c_str());

    const int sent = server.Submit("raw", Path("mixed.prn"), {"document-format=application/vnd.bandjet"}, &error);
    ASSERT_GT(sent, 0) << error;
    EXPECT_EQ(server.WaitForJob("raw", sent, 60), "completed") << GetJobAttributes(server, "raw", sent).message;
    EXPECT_TRUE(ReadFileBytes(output) == mixed) << "the stream arrives unchanged";
    std::printf("[ raw      ] a page of %zu bytes between small ones: sent whole\n", large.size());
}

// Jobs that wait behind a printing one print in the order they were submitted, also behind one
// that PAPPL aborts by itself. The printer cannot be reached at first, so the first job waits
// inside PAPPL's device retry while the others queue behind it.
TEST_F(JobInputTest, QueuedJobsPrintInTheOrderOfSubmission) {
    SocketPrinter device;
    ASSERT_TRUE(device.Bind());
    const RunResult added = server.Command({"add", "-d", "queue", "-m", "bandjet_cmyk", "-v", device.Uri()});
    ASSERT_EQ(added.status, 0) << added.output;
    WritePng(Path("job.png"), MakePicture(60, 40, PixelKind::Rgb, 30));
    // The third job's format is one PAPPL takes and then aborts before any of the application's
    // callbacks run; the jobs behind it must not stay held.
    WriteBytes(Path("job.gif"), std::vector<uint8_t>(64, 'G'));
    constexpr int kJobs = 6, kUnprintable = 2;
    std::vector<int> jobs;
    for (int i = 0; i < kJobs; ++i) {
        std::string error;
        const bool gif = i == kUnprintable;
        jobs.push_back(server.Submit("queue", Path(gif ? "job.gif" : "job.png"),
                                     {"printer-resolution=300dpi", gif ? "document-format=image/gif" : "copies=1"},
                                     &error));
        ASSERT_GT(jobs.back(), 0) << error;
    }
    ASSERT_TRUE(device.Listen());
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(server.WaitForJob("queue", jobs[i], 60), i == kUnprintable ? "aborted" : "completed")
            << "job " << jobs[i];
    }

    // The order the jobs started in, from the server's log.
    std::vector<int> order;
    std::istringstream lines(ReadFileText(server.folder + "/server.log"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("] Starting print job.");
        const size_t open = line.rfind("[Job ", at);
        if (at != std::string::npos && open != std::string::npos) order.push_back(std::atoi(line.c_str() + open + 5));
    }
    std::string text;
    for (const int job : order) {
        text += ' ';
        text += std::to_string(job);
    }
    std::printf("[ order    ] jobs started:%s\n", text.c_str());
    EXPECT_EQ(order, jobs);
}

// The Printing Defaults page offers the print modes by name, "automatic" first; a default chosen
// there (here through Set-Printer-Attributes, as the page's form does) holds for jobs that name
// no mode.
TEST_F(JobInputTest, DefaultsPageOffersNamedModesAndTheDefaultHolds) {
    FilePrinter("defaults", "bandjet_cmyk");
    const std::string page = HttpGet(server.port, "/defaults/printing");
    ASSERT_EQ(page.substr(0, 13), "HTTP/1.0 200 ") << page.substr(0, 200);
    const size_t select = page.find("<select name=\"bandjet-mode-index\">");
    ASSERT_NE(select, std::string::npos) << "no choice list for the mode";
    const size_t end = page.find("</select>", select);
    const std::string list = page.substr(select, end - select);
    EXPECT_EQ(list.find("<option value=\""), list.find("<option value=\"automatic\""));
    EXPECT_NE(list.find(">Automatic<"), std::string::npos);
    EXPECT_NE(list.find("<option value=\"mode-889-colour-mode-4-5-planes-2-bits\">Mode 889 Colour Mode 4 5 Planes 2 Bits<"),
              std::string::npos)
        << list.substr(0, 600);
    size_t options = 0;
    for (size_t at = list.find("<option"); at != std::string::npos; at = list.find("<option", at + 1)) ++options;
    EXPECT_EQ(options, print::SupportedModeIndexes().size() + 1);

    ASSERT_EQ(RunIppTest(server, "defaults",
                         " OPERATION Set-Printer-Attributes\n GROUP operation-attributes-tag\n"
                         " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                         " ATTR uri printer-uri $uri\n GROUP printer-attributes-tag\n"
                         " ATTR keyword bandjet-mode-index-default mode-889\n STATUS successful-ok"),
              0);
    WritePng(Path("small.png"), MakePicture(40, 30, PixelKind::Rgb, 30));
    std::string error;
    const int job = server.Submit("defaults", Path("small.png"), {}, &error);
    ASSERT_GT(job, 0) << error;
    EXPECT_EQ(server.WaitForJob("defaults", job, 30), "completed");
    EXPECT_NE(ReadFileText(server.folder + "/server.log").find("in mode 889"), std::string::npos);
}

}  // namespace
}  // namespace bandjet::printer_app_test
