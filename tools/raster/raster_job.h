// A whole CUPS raster stream through the line job: every page header read with libcups, checked
// and mapped, its lines handed over row by row, each page ended with the module's page end.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "print/colour_profiles.h"
#include "print/image_limits.h"
#include "print/line_job.h"
#include "raster/mode_choice.h"

namespace bandjet::cups {

// Where the raster comes from, read through libcups's raster API: a file descriptor, or bytes
// in memory when data is not null.
struct RasterSource {
    int fd = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

inline constexpr uint32_t kMaxCopies = 9999;

struct RasterJobSettings {
    ModeChoices choices;
    std::FILE* log = nullptr;                        // filter messages (INFO:, PAGE:, ATTR:, DEBUG:), or null
    // Raised (to the signal's number) when the job is cancelled: the line job's stop, which ends
    // the page in print; the reading stops too.
    const volatile std::sig_atomic_t* cancelled = nullptr;
    print::JobRecord* record = nullptr;              // the planes handed over, for tests
    std::vector<uint8_t>* streamCopy = nullptr;      // also collects the stream when not null
    uint64_t maxPagePixels = print::kMaxImagePixels;  // pages with more pixels are refused
    bool manualCopies = false;  // the PPD has the copies made before the raster (cupsManualCopies)
    uint32_t copies = 1;        // the job's copies, for a header that does not say (NumCopies 0)
    // The printer's CMYK output profile (from the PPD), or empty: RGB raster then goes through it
    // instead of the built-in separation. A profile that cannot be used is a WARNING: line.
    std::string outputProfile;
    // The output profile's bytes, when the caller has read them itself: used in place of reading
    // the file, and outputProfile then only names the profile in messages.
    const std::vector<uint8_t>* outputProfileBytes = nullptr;
    print::RenderingIntent intent = print::RenderingIntent::Perceptual;
    int threads = 1;  // threads for the line job (print::JobOptions::threads)
};

struct RasterJobResult {
    std::string error;   // short, for the user; empty on success
    std::string detail;  // the reason in full
    int32_t pages = 0;
    int64_t bytes = 0;
    int32_t modeIndex = -1;
    bool cancelled = false;
};

// Reads the raster on source and writes the printer stream to out. Pages already sent stay whole
// whatever goes wrong: a page cut short, a cancel or a refused header ends the open page with the
// module's page end before the job ends.
RasterJobResult RunRasterJob(const RasterSource& source, const RasterJobSettings& settings, std::FILE* out);

}  // namespace bandjet::cups
