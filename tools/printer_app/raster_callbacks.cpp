// The raster callbacks. PAPPL hands 8-bit sRGB or grey lines at the job's resolution; each line
// is separated, halftoned to the job's print mode, packed and trimmed by the line job, and lines
// without ink are left out. A cancelled job ends its current page with the module's page end and
// starts no other; a device write error stops the job at once. Either way the device holds a
// stream of whole pages, up to the point where the device itself failed.
#include "printer_app/raster_callbacks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "decode/stream_decoder.h"
#include "print/line_job.h"
#include "print/print_mode.h"
#include "printer_app/device_stream.h"
#include "printer_app/printer_drivers.h"

namespace bandjet::printer_app {
namespace {

// Raw jobs are read into memory to be checked before a byte goes out; larger ones are refused.
constexpr size_t kMaxRawJobBytes = size_t{256} << 20;

struct RasterJob {
    print::LineJob line;
    print::PrintMode mode;
    DeviceStream stream;
    print::PixelKind kind = print::PixelKind::Rgb;
    int32_t width = 0;
    std::vector<uint16_t> samples;  // one row, 16-bit, ChannelCount(kind) per pixel
    int32_t pages = 0;  // pages started, for messages (PAPPL's own page numbers vary by format)
    bool jobStarted = false;
    bool pageOpen = false;
    bool canceled = false;
    bool failed = false;
};

RasterJob* JobOf(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

bool Fail(pappl_job_t* job, RasterJob* raster, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    if (raster != nullptr) raster->failed = true;
    return false;
}

// Stops producing once the job is cancelled; the open page is still ended properly.
bool NoteCancel(pappl_job_t* job, RasterJob* raster) {
    if (!raster->canceled && papplJobIsCanceled(job)) {
        raster->canceled = true;
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Job cancelled: ending the current page.");
    }
    return raster->canceled;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const DriverModes* driver = FindDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (driver == nullptr) return Fail(job, nullptr, "The printer's driver is not a bandjet driver.");
    int32_t index = 0;
    std::string error = ChooseJobMode(*driver, *options, &index);
    print::JobOptions jobOptions;
    if (error.empty() && !print::DescribeMode(index, &jobOptions.mode)) {
        error = print::UnsupportedModeMessage(index);
    }
    if (!error.empty()) return Fail(job, nullptr, error);

    auto* raster = new (std::nothrow) RasterJob;
    if (raster == nullptr) return Fail(job, nullptr, "Out of memory.");
    raster->mode = jobOptions.mode;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing in mode %d (%s).", index,
                print::DescribePlanes(jobOptions.mode).c_str());
    if (!OpenDeviceStream(raster->stream, device)) {
        error = "Cannot write to the device.";
    } else {
        error = print::StartLineJob(raster->line, jobOptions,
                                    static_cast<int32_t>(options->header.cupsWidth),
                                    raster->stream.file, nullptr);
    }
    if (!error.empty()) {
        // No end-of-job callback follows a refused start, so the job's state goes here.
        print::EndLineJob(raster->line);
        CloseDeviceStream(raster->stream);
        delete raster;
        return Fail(job, nullptr, error);
    }
    raster->jobStarted = true;
    papplJobSetData(job, raster);
    return true;
}

// What a page header must hold: 8-bit chunky grey or RGB, the width the mode can print.
std::string CheckHeader(const cups_page_header2_t& header, const print::PrintMode& mode,
                        unsigned page, print::PixelKind* kind) {
    if (header.cupsBitsPerColor != 8) {
        return "page " + std::to_string(page + 1) + " has " + std::to_string(header.cupsBitsPerColor) +
               " bits per colour; the driver takes 8";
    }
    switch (header.cupsColorSpace) {
        case CUPS_CSPACE_SW: case CUPS_CSPACE_W: *kind = print::PixelKind::Grey; break;
        case CUPS_CSPACE_SRGB: case CUPS_CSPACE_RGB: *kind = print::PixelKind::Rgb; break;
        default:
            return "page " + std::to_string(page + 1) + " has colour space " +
                   std::to_string(header.cupsColorSpace) + "; the driver takes sGray and sRGB";
    }
    const int64_t channels = print::ChannelCount(*kind);
    if (header.cupsWidth > 32767 || header.cupsBytesPerLine != header.cupsWidth * channels) {
        return "page " + std::to_string(page + 1) + " has " + std::to_string(header.cupsBytesPerLine) +
               " bytes per line for " + std::to_string(header.cupsWidth) + " pixels";
    }
    return print::CheckPageSize(mode, static_cast<int32_t>(header.cupsWidth), header.cupsHeight,
                                static_cast<int32_t>(page + 1));
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr || !raster->jobStarted || raster->failed) return false;
    if (NoteCancel(job, raster)) return false;
    const std::string error = CheckHeader(options->header, raster->mode, static_cast<unsigned>(raster->pages++),
                                          &raster->kind);
    if (!error.empty()) return Fail(job, raster, error);
    raster->width = static_cast<int32_t>(options->header.cupsWidth);
    raster->samples.assign(static_cast<size_t>(raster->width) * print::ChannelCount(raster->kind), 0);
    const std::string started = print::StartLinePage(raster->line, raster->width,
                                                     static_cast<int32_t>(options->header.cupsHeight));
    if (!started.empty()) return Fail(job, raster, started);
    raster->pageOpen = true;
    return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char* line) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr || !raster->pageOpen || raster->failed) return false;
    if (NoteCancel(job, raster)) return true;  // the rest of the page is left out, not failed
    for (size_t i = 0; i < raster->samples.size(); ++i) {
        raster->samples[i] = static_cast<uint16_t>(line[i] * 257);
    }
    const std::string error = print::SendImageRow(raster->line, raster->kind, raster->samples.data());
    if (!error.empty()) return Fail(job, raster, error);
    return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr || !raster->pageOpen) return false;
    raster->pageOpen = false;
    if (raster->failed) return false;
    const std::string error = print::EndLinePage(raster->line);
    if (!error.empty()) return Fail(job, raster, error);
    return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    RasterJob* raster = JobOf(job);
    if (raster == nullptr) return false;
    // A page left open by a failure upstream is ended too, unless the device itself failed.
    std::string error;
    if (raster->pageOpen && !raster->failed) error = print::EndLinePage(raster->line);
    if (raster->jobStarted) {
        const std::string ended = print::EndLineJob(raster->line);
        if (error.empty() && !raster->failed) error = ended;
    }
    const bool ok = error.empty() && !raster->failed;
    if (!error.empty()) Fail(job, raster, error);
    CloseDeviceStream(raster->stream);
    papplJobSetData(job, nullptr);
    delete raster;
    return ok;
}

// A job already in the printer's language is checked by the decoder and then sent unchanged.
bool PrintRawFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    const int fd = open(papplJobGetFilename(job), O_RDONLY);
    if (fd < 0) return Fail(job, nullptr, "Cannot open the job's document.");
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= kMaxRawJobBytes) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(fd);
    if (got < 0) return Fail(job, nullptr, "Cannot read the job's document.");
    if (bytes.size() > kMaxRawJobBytes) return Fail(job, nullptr, "The printer stream is too large.");
    decode::DecodeOptions options;
    options.reconstruct = false;
    const decode::DecodeResult decoded = decode::DecodeStream(bytes.data(), bytes.size(), options);
    if (decoded.error) {
        return Fail(job, nullptr, "Not a valid printer stream: " + decode::FormatError(*decoded.error));
    }
    papplJobSetImpressions(job, static_cast<int>(decoded.pages.size()));
    DeviceStream stream;
    const bool sent = OpenDeviceStream(stream, device) &&
                      std::fwrite(bytes.data(), 1, bytes.size(), stream.file) == bytes.size();
    CloseDeviceStream(stream);
    if (!sent) return Fail(job, nullptr, "Cannot write to the device.");
    papplJobSetImpressionsCompleted(job, static_cast<int>(decoded.pages.size()));
    return true;
}

// PAPPL is C: nothing may be thrown through it.
template <auto Callback, typename... Args>
bool Guarded(pappl_job_t* job, Args... args) noexcept {
    try {
        return Callback(job, args...);
    } catch (...) {
        return Fail(job, JobOf(job), "Internal error while printing.");
    }
}

}  // namespace

void SetRasterCallbacks(pappl_pr_driver_data_t* data) {
    data->rstartjob_cb = Guarded<StartJob, pappl_pr_options_t*, pappl_device_t*>;
    data->rstartpage_cb = Guarded<StartPage, pappl_pr_options_t*, pappl_device_t*, unsigned>;
    data->rwriteline_cb =
        Guarded<WriteLine, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*>;
    data->rendpage_cb = Guarded<EndPage, pappl_pr_options_t*, pappl_device_t*, unsigned>;
    data->rendjob_cb = Guarded<EndJob, pappl_pr_options_t*, pappl_device_t*>;
    data->printfile_cb = Guarded<PrintRawFile, pappl_pr_options_t*, pappl_device_t*>;
    data->format = "application/vnd.bandjet";
}

}  // namespace bandjet::printer_app
