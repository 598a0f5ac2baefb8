// The spooled PWG raster: the format renamed on the way in, and the file printed page by page.
#include "printer_app/spooled_raster.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "printer_app/job_failure.h"

namespace bandjet::printer_app {
namespace {

constexpr char kRasterMagic[8] = {'R', 'a', 'S', '2', 'P', 'w', 'g', 'R'};
constexpr char kAppleRasterMagic[8] = {'U', 'N', 'I', 'R', 'A', 'S', 'T', '\0'};
// A PAPPL line is at most this many bytes (its largest page width at 8 bits and 4 colours).
constexpr unsigned kMaxBytesPerLine = 16u * 1024 * 1024;

// The spooled name for the document data's own kind of raster, or null.
const char* RasterKind(http_t* http) {
    char header[8] = {};
    if (httpPeek(http, header, sizeof header) != static_cast<ssize_t>(sizeof header)) return nullptr;
    if (std::memcmp(header, kRasterMagic, sizeof header) == 0) return kSpooledRasterFormat;
    if (std::memcmp(header, kAppleRasterMagic, sizeof header) == 0) return kSpooledAppleRasterFormat;
    return nullptr;
}

bool Abort(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    return FailJob(job, message, reason);
}

// Adds document-format at the end of the operation attributes, before the job's own.
void AddFormat(ipp_t* request, const char* format) {
    ipp_t* later = ippNew();
    bool operation = true;
    for (ipp_attribute_t* attribute = ippFirstAttribute(request); attribute != nullptr;) {
        ipp_attribute_t* next = ippNextAttribute(request);
        if (ippGetGroupTag(attribute) != IPP_TAG_OPERATION) operation = false;
        if (!operation) {
            ippCopyAttribute(later, attribute, 0);
            ippDeleteAttribute(request, attribute);
        }
        attribute = next;
    }
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    for (ipp_attribute_t* attribute = ippFirstAttribute(later); attribute != nullptr; attribute = ippNextAttribute(later)) {
        ippCopyAttribute(request, attribute, 0);
    }
    ippDelete(later);
}

struct RasterFile {
    int fd = -1;
    cups_raster_t* raster = nullptr;
    ~RasterFile() {
        if (raster != nullptr) cupsRasterClose(raster);
        if (fd >= 0) close(fd);
    }
};

// The page's raster is what the driver takes: 8-bit chunked, one line at a time.
std::string CheckHeader(const cups_page_header2_t& header, unsigned page) {
    if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsBitsPerColor != 8 ||
        header.cupsColorOrder != CUPS_ORDER_CHUNKED || header.cupsBytesPerLine > kMaxBytesPerLine ||
        header.cupsBytesPerLine != (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8) {
        return "Page " + std::to_string(page) + ": raster of a kind the printer does not take.";
    }
    return {};
}

bool OpenRaster(pappl_job_t* job, RasterFile& file) {
    file.fd = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (file.fd >= 0) file.raster = cupsRasterOpen(file.fd, CUPS_RASTER_READ);
    return file.raster != nullptr;
}

// Reads the whole document once before a byte goes to the printer, so a document cut short (an
// upload that broke off) or a page the printer cannot take ends the job with nothing printed.
std::string CheckDocument(pappl_job_t* job) {
    RasterFile file;
    cups_page_header2_t header;
    if (!OpenRaster(job, file) || !cupsRasterReadHeader2(file.raster, &header)) return "The document is not PWG or Apple raster.";
    std::vector<unsigned char> line;
    unsigned page = 1;
    do {
        if (std::string error = CheckHeader(header, page); !error.empty()) return error;
        line.resize(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(file.raster, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) {
                return "Page " + std::to_string(page) + " ends after " + std::to_string(y) + " of its " +
                       std::to_string(header.cupsHeight) + " lines.";
            }
        }
        ++page;
    } while (cupsRasterReadHeader2(file.raster, &header));
    return {};
}

}  // namespace

void SpoolRasterDocument(http_t* http, ipp_t* request) {
    const ipp_op_t operation = ippGetOperation(request);
    if (operation != IPP_OP_PRINT_JOB && operation != IPP_OP_SEND_DOCUMENT) return;
    // A response (whose status shares the operation's place) names no printer or job.
    if (ippFindAttribute(request, "printer-uri", IPP_TAG_URI) == nullptr &&
        ippFindAttribute(request, "job-uri", IPP_TAG_URI) == nullptr) {
        return;
    }
    ipp_attribute_t* format = ippFindAttribute(request, "document-format", IPP_TAG_ZERO);
    if (format == nullptr) {
        // No format named: PAPPL would take its default, application/octet-stream, and look.
        if (const char* kind = RasterKind(http)) AddFormat(request, kind);
        return;
    }
    if (ippGetValueTag(format) != IPP_TAG_MIMETYPE || ippGetGroupTag(format) != IPP_TAG_OPERATION ||
        ippGetCount(format) != 1) {
        return;
    }
    const char* name = ippGetString(format, 0, nullptr);
    if (name == nullptr) return;
    const char* spooled = std::strcmp(name, "image/pwg-raster") == 0 ? kSpooledRasterFormat
                          : std::strcmp(name, "image/urf") == 0     ? kSpooledAppleRasterFormat
                          : std::strcmp(name, "application/octet-stream") == 0 ? RasterKind(http)
                                                                               : nullptr;
    if (spooled != nullptr) ippSetString(request, &format, 0, spooled);
}

bool PrintSpooledRaster(pappl_job_t* job, pappl_device_t* device, void*) {
    if (const std::string error = CheckDocument(job); !error.empty()) {
        return Abort(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);
    }
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
    RasterFile file;
    cups_page_header2_t header;
    if (!OpenRaster(job, file) || !cupsRasterReadHeader2(file.raster, &header)) {
        return Abort(job, PAPPL_JREASON_ERRORS_DETECTED, "Cannot read the job's document.");
    }
    if (header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] > 0) {
        papplJobSetImpressions(job, static_cast<int>(header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount]));
    }
    pappl_pr_options_t* options =
        papplJobCreatePrintOptions(job, static_cast<unsigned>(papplJobGetImpressions(job)), header.cupsBitsPerPixel > 8);
    if (options == nullptr) return Abort(job, PAPPL_JREASON_NONE, "Out of memory.");
    bool ok = driver.rstartjob_cb(job, options, device);
    const bool started = ok;
    std::vector<unsigned char> line;
    for (unsigned page = 1; ok && !papplJobIsCanceled(job); ++page) {
        std::memcpy(&options->header, &header, sizeof header);
        if (!driver.rstartpage_cb(job, options, device, page)) {
            ok = false;
            break;
        }
        papplJobSetImpressionsCompleted(job, 1);
        line.resize(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight && ok && !papplJobIsCanceled(job); ++y) {
            if (cupsRasterReadPixels(file.raster, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) {
                ok = Abort(job, PAPPL_JREASON_ERRORS_DETECTED, "Cannot read the job's document.");
            } else if (!driver.rwriteline_cb(job, options, device, y, line.data())) {
                ok = false;
            }
        }
        // The page is ended even after a failure or a cancel, so the device holds whole pages.
        if (!driver.rendpage_cb(job, options, device, page)) ok = false;
        if (!ok || !cupsRasterReadHeader2(file.raster, &header)) break;
    }
    if (started && !driver.rendjob_cb(job, options, device)) ok = false;
    papplJobDeletePrintOptions(options);
    return ok;
}

}  // namespace bandjet::printer_app
