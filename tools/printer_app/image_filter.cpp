// An image job. The picture is placed on the job's media as print-scaling asks (see PlaceImage),
// inside the printable area (the media less its margins) with its aspect ratio kept, and centred
// there. It is not turned; rows are read, scaled and handed to the line job one at a time, so no
// picture is ever whole in memory. Its colours go through its embedded profile and the job's
// output profile as bandjet print takes them.
#include "printer_app/image_filter.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "images/format_readers.h"
#include "images/image_file.h"
#include "images/image_source.h"
#include "images/picture_size.h"
#include "images/scaled_rows.h"
#include "print/colour_profiles.h"
#include "print/line_job.h"
#include "printer_app/device_stream.h"
#include "printer_app/job_colour.h"
#include "printer_app/job_failure.h"
#include "printer_app/job_order.h"
#include "printer_app/printer_drivers.h"

namespace bandjet::printer_app {
namespace {

// The most copies of a picture one job prints, as the printer's copies-supported range says.
constexpr int kMaxImageCopies = 999;

// Where the picture lands on the page, in device pixels.
struct Placement {
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;  // of the scaled picture
    bool smooth = false;  // enlarged more than twice: scaled bilinearly
};

// Where the picture goes, as print-scaling asks: "fit" and "fill" scale it to the widest size
// that fits the printable area; "auto", "auto-fit" and "none" print it at the physical size its
// file states (one pixel per dot when it states none), shrunk to fit when it is larger, as
// bandjet print does on a paper. Either way it is centred in the printable area.
Placement PlaceImage(const pappl_pr_options_t& options, const images::PageHeader& image) {
    Placement place;
    place.pageWidth = static_cast<int32_t>(options.header.cupsWidth);
    place.pageHeight = static_cast<int32_t>(options.header.cupsHeight);
    const int64_t resX = options.header.HWResolution[0], resY = options.header.HWResolution[1];
    const int64_t left = options.media.left_margin * resX / 2540, right = options.media.right_margin * resX / 2540;
    const int64_t top = options.media.top_margin * resY / 2540, bottom = options.media.bottom_margin * resY / 2540;
    const int64_t areaWidth = std::max<int64_t>(1, place.pageWidth - left - right);
    const int64_t areaHeight = std::max<int64_t>(1, place.pageHeight - top - bottom);
    int64_t width = std::min<int64_t>(areaWidth, image.width * areaHeight / std::max(1, image.height));
    width = std::max<int64_t>(1, width);
    while (width > 1 && images::ScaledHeight(image.width, image.height, static_cast<int32_t>(width)) > areaHeight) {
        --width;
    }
    const bool fit = (options.print_scaling & (PAPPL_SCALING_FIT | PAPPL_SCALING_FILL)) != 0;
    if (!fit) {
        const int64_t natural =
            image.xPpi > 0 ? std::llround(image.width * static_cast<double>(resX) / image.xPpi) : image.width;
        width = std::clamp<int64_t>(natural, 1, width);
    }
    const int64_t height = images::ScaledHeight(image.width, image.height, static_cast<int32_t>(width));
    place.width = static_cast<int32_t>(width);
    place.smooth = static_cast<double>(width) > images::kSmoothEnlargement * image.width;
    place.left = static_cast<int32_t>(left + (areaWidth - width) / 2);
    place.top = static_cast<int32_t>(top + std::max<int64_t>(0, areaHeight - height) / 2);
    return place;
}

// Prints one copy of the open picture as a page of the line job; returns the reason it stopped,
// or "". A cancel raises the line job's stop, which ends the page at the next row.
std::string PrintCopy(pappl_job_t* job, print::LineJob& line, images::ImageSource& source, const Placement& place,
                      FailureKind* kind, std::sig_atomic_t* stop) {
    const images::PageHeader image = source.page;
    if (line.options.colour != nullptr) {
        const print::PageColour colour =
            print::StartPageColour(*line.options.colour, image.kind, source.iccProfile, source.profileProblem);
        if (!colour.warning.empty()) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The picture: %s.", colour.warning.c_str());
    }
    std::string error = print::StartLinePage(line, place.pageWidth, place.pageHeight);
    if (error.empty()) error = print::SendBlankRows(line, place.top);

    // The row: white paper (no ink for CMYK) around the picture, which each scaled row overwrites.
    const int channels = print::ChannelCount(image.kind);
    const uint16_t paper = image.kind == print::PixelKind::Cmyk ? 0 : 65535;
    std::vector<uint16_t> row(static_cast<size_t>(place.pageWidth) * channels, paper);
    images::RowScaler scaler = images::MakeRowScaler(image, place.width, 0, place.smooth);
    for (int32_t y = 0; error.empty() && y < scaler.height; ++y) {
        if (papplJobIsCanceled(job)) *stop = print::kStopCancelled;
        std::string read =
            images::NextScaledRow(scaler, source, row.data() + static_cast<size_t>(place.left) * channels);
        if (!read.empty()) {
            *kind = FailureKind::Document;
            error = "The picture cannot be read: " + read + ".";
            break;
        }
        error = print::SendImageRow(line, image.kind, row.data());
    }
    // Rows below the last one printed are read too: a file cut there is still a cut file.
    std::vector<uint16_t> rest(static_cast<size_t>(image.width) * channels);
    while (error.empty() && source.rowsRead < image.height) {
        if (std::string read = images::ReadRow(source, rest.data()); !read.empty()) {
            *kind = FailureKind::Document;
            error = "The picture cannot be read: " + read + ".";
        }
    }
    if (error.empty()) error = print::SendBlankRows(line, place.pageHeight - line.row);
    if (error.empty()) error = print::EndLinePage(line);
    return error;
}

// Prints the open picture; returns the reason it stopped, or "", and in *kind what the reason is
// about.
std::string PrintPicture(pappl_job_t* job, pappl_device_t* device, images::ImageSource& source, FailureKind* kind) {
    const images::PageHeader image = source.page;
    const DriverModes* driver = FindDriver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    *kind = FailureKind::System;
    if (driver == nullptr) return "The printer's driver is not a bandjet driver.";
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, image.kind != print::PixelKind::Grey);
    if (options == nullptr) return "Out of memory.";
    *kind = FailureKind::Printable;
    int32_t index = 0;
    print::JobOptions jobOptions;
    jobOptions.outputName = "the device";
    jobOptions.threads = JobThreads(job);
    std::string error = ChooseJobMode(*driver, papplJobGetPrinter(job), *options, &index, &jobOptions.mode);
    // The picture's rows go through its embedded profile and the job's output profile, as
    // bandjet print takes them.
    print::ColourProfiles colour;
    if (error.empty()) {
        StartJobColour(job, *options, jobOptions.mode.colorMode != kBlackOnlyColourMode, &colour);
        jobOptions.colour = &colour;
    }
    const Placement place = PlaceImage(*options, image);
    // Every copy is the picture read again from the spooled file: nothing of its size is held.
    const int copies = std::clamp(options->copies, 1, kMaxImageCopies);
    papplJobDeletePrintOptions(options);
    if (!error.empty()) return error;
    papplJobSetImpressions(job, copies);
    const int64_t scaledHeight = images::ScaledHeight(image.width, image.height, place.width);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing a %d x %d picture at %d x %d on a %d x %d page in mode %d (%s).",
                image.width, image.height, place.width, static_cast<int>(scaledHeight), place.pageWidth,
                place.pageHeight, index, print::DescribePlanes(jobOptions.mode).c_str());
    error = print::CheckPageSize(jobOptions.mode, place.pageWidth, place.pageHeight, 1, kPageWidthHint);
    if (!error.empty()) return error;
    // Media no larger than its margins leaves no printable area to place the picture in.
    if (place.left + place.width > place.pageWidth || place.top + scaledHeight > place.pageHeight) {
        return "The media leaves no printable area inside its margins.";
    }

    DeviceStream stream;
    if (!OpenDeviceStream(stream, device)) {
        *kind = FailureKind::System;
        return "Cannot write to the device.";
    }
    // A cancel ends the page in print with the module's page end.
    std::sig_atomic_t stop = 0;
    jobOptions.stop = &stop;
    jobOptions.stopPolicy = print::StopPolicy::EndPage;
    print::LineJob line;
    error = print::StartLineJob(line, jobOptions, place.pageWidth, stream.file, nullptr);
    for (int copy = 0; error.empty() && copy < copies; ++copy) {
        if (copy == 0) {
            error = PrintCopy(job, line, source, place, kind, &stop);
        } else {
            images::ImageSource again;
            again.readAhead = source.readAhead;
            images::OpenImageSource(again, papplJobGetFilename(job));
            bool more = false;
            const std::string header = again.file != nullptr ? images::NextPage(again, &more) : std::string();
            if (again.file == nullptr) {
                *kind = FailureKind::System;
                error = "Cannot open the job's document again for copy " + std::to_string(copy + 1) + ".";
            } else if (!header.empty() || !more) {
                *kind = FailureKind::Document;
                error = "The picture cannot be read again for copy " + std::to_string(copy + 1) +
                        (header.empty() ? std::string(".") : ": " + header + ".");
            } else {
                error = PrintCopy(job, line, again, place, kind, &stop);
            }
        }
        if (error.empty()) papplJobSetImpressionsCompleted(job, copy + 1);
    }
    const bool stopped = line.result.stoppedBy != 0;  // error holds the stop's reason
    const std::string ended = print::EndLineJob(line);
    if (error.empty() || stopped) error = ended;
    // A cancelled job ends without a failure once its page is ended (a row that could not be read
    // after the cancel is no fault either); a failure of that end stands.
    const bool endFailed = !ended.empty() && line.result.stoppedBy == 0;
    if (stop != 0 && !endFailed) error.clear();
    if (!error.empty() && line.writeFailed) {
        *kind = FailureKind::System;
        error = "Cannot write to the device.";
    }
    CloseDeviceStream(stream);
    return error;
}

bool FilterImage(pappl_job_t* job, pappl_device_t* device, void*) noexcept {
    papplJobSetImpressions(job, 1);
    const std::string format = std::string(papplJobGetFormat(job)) == "image/png" ? "PNG" : "JPEG";
    std::string error;
    FailureKind kind = FailureKind::Document;
    try {
        // The source's own complaint on opening names the spool file and the command line's
        // remedies; the job says what it is about instead.
        images::ImageSource source;
        source.readAhead = JobThreads(job) > 1;  // a PNG's inflating on a thread of its own
        images::OpenImageSource(source, papplJobGetFilename(job));
        source.name.clear();
        bool more = false;
        if (source.file == nullptr) {
            error = "Cannot open the job's document.";
            kind = FailureKind::System;
        } else if (source.format != images::ImageFormat::Png && source.format != images::ImageFormat::Jpeg) {
            error = "The document is not a " + format + " image: it is neither a PNG nor a JPEG image.";
        } else if (std::string header = images::NextPage(source, &more); !header.empty()) {
            error = "The " + format + " image cannot be read: " + header + ".";
        } else if (!more) {
            error = "The " + format + " image holds no picture.";
        } else {
            error = PrintPicture(job, device, source, &kind);
        }
    } catch (...) {
        error = "Internal error while printing.";
        kind = FailureKind::System;
    }
    const bool ok = error.empty() || FailJob(job, error, kind);
    HandOverInOrder(job);
    return ok;
}

}  // namespace

void AddImageFilters(pappl_system_t* system) {
    papplSystemAddMIMEFilter(system, "image/png", "application/vnd.bandjet", FilterImage, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", "application/vnd.bandjet", FilterImage, nullptr);
}

}  // namespace bandjet::printer_app
