// The reading loop of the raster filter over libcups's raster API.
#include "raster/raster_job.h"

#include <cups/raster.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "raster/lines_ahead.h"
#include "raster/page_header.h"
#include "raster/raster_page.h"

namespace bandjet::cups {
namespace {

// libcups answers a header it rejects, a header cut short and the clean end of the stream alike.
// Its reads are counted here to tell them apart: at a clean end the read for the next header
// asks for a whole header and gets nothing, while any part of a header already read makes it
// ask for less or for a buffer fill, and a rejected header leaves the end of the input unmet.
struct CountingReader {
    int fd = 0;
    const uint8_t* data = nullptr;  // read from memory instead when not null
    size_t size = 0;
    uint64_t delivered = 0;
    bool endSeen = false;
    size_t endRequest = 0;  // bytes asked for by the read that met the end
    int error = 0;
    const volatile std::sig_atomic_t* cancelled = nullptr;  // a cancel interrupts a waiting read
    // Raised to end a page's reading thread: a read waiting for input gives up within 50 ms.
    std::atomic<bool> giveUp{false};
};

ssize_t ReadRaster(void* context, unsigned char* buffer, size_t bytes) {
    auto* reader = static_cast<CountingReader*>(context);
    if (reader->data != nullptr) {
        const size_t got = std::min(bytes, reader->size - static_cast<size_t>(reader->delivered));
        std::memcpy(buffer, reader->data + reader->delivered, got);
        if (got == 0 && !reader->endSeen) {
            reader->endSeen = true;
            reader->endRequest = bytes;
        }
        reader->delivered += got;
        return static_cast<ssize_t>(got);
    }
    for (;;) {
        // The cancel's handler restarts reads and writes, so that a write waiting for a slow
        // reader goes on; the wait for input is a poll, which a signal always interrupts.
        pollfd wait{reader->fd, POLLIN, 0};
        const int ready = poll(&wait, 1, 50);
        if (ready == 0) {
            if (!reader->giveUp.load()) continue;
            errno = ECANCELED;
            reader->error = ECANCELED;
            return -1;
        }
        const ssize_t got = ready < 0 ? -1 : read(reader->fd, buffer, bytes);
        if (got < 0 && errno == EINTR && (reader->cancelled == nullptr || *reader->cancelled == 0)) continue;
        if (got < 0) {
            reader->error = errno;
            return -1;
        }
        if (got == 0 && !reader->endSeen) {
            reader->endSeen = true;
            reader->endRequest = bytes;
        }
        reader->delivered += static_cast<uint64_t>(got);
        return got;
    }
}

[[gnu::format(printf, 2, 3)]] void Log(const RasterJobSettings& settings, const char* format, ...) {
    if (settings.log == nullptr) return;
    va_list values;
    va_start(values, format);
    std::vfprintf(settings.log, format, values);
    va_end(values);
    std::fflush(settings.log);
}

bool Cancelled(const RasterJobSettings& settings) {
    return settings.cancelled != nullptr && *settings.cancelled != 0;
}

struct Run {
    const RasterJobSettings& settings;
    RasterJobResult result;
    print::LineJob job;
    bool started = false;
    print::ColourProfiles colour;
    std::atomic<bool>* giveUp = nullptr;  // the reader's, for a page read a thread ahead
};

// The output profile for the job's options, when one is set and can be used.
void StartColour(Run& run, print::JobOptions& options) {
    const RasterJobSettings& settings = run.settings;
    if (settings.outputProfile.empty() && settings.outputProfileBytes == nullptr) return;
    const std::string error =
        settings.outputProfileBytes != nullptr
            ? print::StartColourProfilesFromBytes(run.colour, *settings.outputProfileBytes, settings.outputProfile,
                                                  settings.intent)
            : print::StartColourProfiles(run.colour, settings.outputProfile, settings.intent);
    if (!error.empty()) {
        Log(settings, "WARNING: The colour profile cannot be used; printing with the built-in separation.\n");
        Log(settings, "DEBUG: %s\n", error.c_str());
        return;
    }
    options.colour = &run.colour;
    Log(settings, "INFO: Colour: %s\n", print::DescribeColourProfiles(run.colour).c_str());
}

// Keeps the first failure: what the user is told, and the reason in full for the log. Returns what
// the user is told of the job's first failure, as every step of the job answers once it failed.
std::string Fail(Run& run, const std::string& summary, const std::string& reason) {
    if (run.result.error.empty()) {
        run.result.error = run.job.writeFailed ? "The printer stream could not be written." : summary;
        run.result.detail = reason;
    }
    return run.result.error;
}

bool ReadLine(cups_raster_t* raster, const PageDescription& page, uint8_t* into) {
    return cupsRasterReadPixels(raster, into, page.bytesPerLine) == page.bytesPerLine;
}

// Reads every raster line of the page into held: a planar page, whose planes come one after the
// other, or a page printed more than once. A cancel stops the reading before any of it is sent.
std::string HoldPage(Run& run, cups_raster_t* raster, const RasterLayout& layout, int32_t number,
                     std::vector<uint8_t>& held) {
    const PageDescription& page = layout.page;
    const uint64_t bytes = uint64_t{page.bytesPerLine} * layout.readsPerPage;
    if (bytes > kMaxPlanarPageBytes) {
        return Fail(run, "The print data holds a page that cannot be printed.",
                    "page " + std::to_string(number) + ": its " + std::to_string(bytes) +
                        " bytes of raster are more than the " + std::to_string(kMaxPlanarPageBytes) +
                        " a page held for copies may take");
    }
    held.assign(static_cast<size_t>(bytes), 0);
    for (uint32_t line = 0; line < layout.readsPerPage; ++line) {
        if (Cancelled(run.settings)) {
            return Fail(run, "The job was cancelled.", "page " + std::to_string(number) + ": cancelled while it was read");
        }
        if (!ReadLine(raster, page, held.data() + static_cast<size_t>(page.bytesPerLine) * line)) {
            return Fail(run, "The print data ended in the middle of a page.",
                        "page " + std::to_string(number) + ": the raster ends at line " + std::to_string(line) +
                            " of " + std::to_string(layout.readsPerPage));
        }
    }
    return {};
}

// Hands one page over, from held lines or (held null) reading each line as it is needed. A
// cancel is the line job's stop, which refuses the next row.
std::string SendPage(Run& run, cups_raster_t* raster, const RasterLayout& layout, int32_t number,
                     const std::vector<uint8_t>* held) {
    RowScratch scratch;
    if (std::string error = StartRasterPage(run.job, layout, scratch); !error.empty()) {
        return Fail(run, "The printer module refused the page.", error);
    }
    const PageDescription& page = layout.page;
    const uint32_t reportEvery = std::max<uint32_t>(1, page.height / 10);
    const size_t lineBytes = page.bytesPerLine;
    std::vector<uint8_t> line(held == nullptr ? lineBytes : 0);
    // Raster at the printer's bits goes to the module on this thread: with threads to spare, its
    // lines are read a thread ahead, the reader ending with the page, whichever way it ends.
    // Deeper raster has the line job's stages for its work already, and a reader beside them only
    // adds hand-overs.
    struct Ahead {
        LinesAhead lines;
        bool on = false;
        ~Ahead() {
            if (on) EndLinesAhead(lines);
        }
    } ahead;
    if (held == nullptr && layout.passThrough && run.settings.threads > 1 && page.height > 1) {
        ahead.on = StartLinesAhead(ahead.lines, raster, lineBytes, page.height, run.giveUp);
    }
    for (uint32_t y = 0; y < page.height; ++y) {
        const uint8_t* lines[4] = {};
        if (page.colorOrder == kOrderPlanar) {
            const size_t planeBytes = lineBytes * page.height;
            for (int c = 0; c < 4; ++c) {
                lines[c] = held->data() + planeBytes * static_cast<size_t>(std::min(c, layout.channels - 1)) + lineBytes * y;
            }
        } else if (held != nullptr) {
            SplitLine(layout, held->data() + lineBytes * y, lines);
        } else {
            const uint8_t* read = ahead.on ? NextLineAhead(ahead.lines, run.settings.cancelled)
                                           : (ReadLine(raster, page, line.data()) ? line.data() : nullptr);
            if (read == nullptr) {
                return Fail(run, "The print data ended in the middle of a page.",
                            "page " + std::to_string(number) + ": the raster ends at line " + std::to_string(y) +
                                " of " + std::to_string(page.height));
            }
            SplitLine(layout, read, lines);
        }
        if (std::string error = SendRasterRow(run.job, layout, lines, scratch); !error.empty()) {
            return Fail(run, "The printer module refused a line.", error);
        }
        if ((y + 1) % reportEvery == 0) {
            Log(run.settings, "ATTR: job-media-progress=%u\n", static_cast<unsigned>((y + 1) * 100ull / page.height));
        }
    }
    if (std::string error = print::EndLinePage(run.job); !error.empty()) {
        return Fail(run, "The printer module refused the page end.", error);
    }
    return {};
}

// Reads and hands over one page, copies times. A planar page is read whole before any of it is
// handed over.
std::string PrintPage(Run& run, cups_raster_t* raster, const RasterLayout& layout, int32_t number,
                      uint32_t copies) {
    const bool hold = layout.page.colorOrder == kOrderPlanar || copies > 1;
    std::vector<uint8_t> held;
    if (hold) {
        if (std::string error = HoldPage(run, raster, layout, number, held); !error.empty()) return error;
    }
    for (uint32_t copy = 0; copy < copies; ++copy) {
        if (std::string error = SendPage(run, raster, layout, number, hold ? &held : nullptr); !error.empty()) {
            return error;
        }
    }
    return {};
}

}  // namespace

RasterJobResult RunRasterJob(const RasterSource& source, const RasterJobSettings& settings, std::FILE* out) {
    Run run{settings, {}, {}, false, {}};
    CountingReader reader;
    reader.fd = source.fd;
    reader.data = source.data;
    reader.size = source.size;
    reader.cancelled = settings.cancelled;
    run.giveUp = &reader.giveUp;
    cups_raster_t* raster = cupsRasterOpenIO(ReadRaster, &reader, CUPS_RASTER_READ);
    if (raster == nullptr) {
        // An empty input is a job without pages, as CUPS's own raster filters see it.
        if (reader.delivered == 0 && reader.endSeen && reader.error == 0) {
            Fail(run, "No pages found!", "the print data is empty");
        } else {
            Fail(run, "The print data is not CUPS raster.", "no raster stream signature at the start of the input");
        }
        return run.result;
    }
    cups_page_header2_t header;
    for (int32_t number = 1;; ++number) {
        if (Cancelled(settings)) break;
        const uint64_t before = reader.delivered;
        if (!cupsRasterReadHeader2(raster, &header)) {
            // A version 1 stream's header is the shorter cups_page_header_t.
            const bool wholeHeaderAsked = reader.endRequest == sizeof(cups_page_header2_t) ||
                                          reader.endRequest == sizeof(cups_page_header_t);
            const bool cleanEnd = reader.endSeen && reader.delivered == before && wholeHeaderAsked &&
                                  reader.error == 0;
            if (cleanEnd && number == 1) {
                // A stream of the signature alone prints nothing: that is a failed job, not an
                // empty success.
                Fail(run, "No pages found!", "the raster stream ends after its signature, before any page header");
            } else if (!cleanEnd) {
                Fail(run, "The print data holds a bad page header.",
                     "page " + std::to_string(number) + ": " +
                         (reader.error != 0 ? std::string("reading failed: ") + std::strerror(reader.error)
                          : reader.endSeen ? std::string("the raster ends inside the page header")
                                           : std::string("libcups refused the page header")));
            }
            break;
        }
        const PageDescription page = DescribePageHeader(header);
        Log(settings, "DEBUG: page %d: colour space %u, order %u, %u bits per colour, %u bits per pixel, %u bytes per line, %u x %u pixels, %u x %u dpi, margins %u pt left, %u pt top\n",
            number, page.colorSpace, page.colorOrder, page.bitsPerColor, page.bitsPerPixel, page.bytesPerLine,
            page.width, page.height, page.resolutionX, page.resolutionY, page.leftMargin, page.topMargin);
        RasterLayout layout;
        std::string error;
        if (!run.started) {
            int32_t index = -1;
            print::JobOptions options;
            if (error = ChooseMode(settings.choices, page, &index, &options.mode); !error.empty()) {
                Fail(run, "The chosen print options select no print mode.", error);
                break;
            }
            options.streamCopy = settings.streamCopy;
            options.threads = settings.threads;
            // A cancel ends the page in print, so the stream holds whole pages.
            options.stop = settings.cancelled;
            options.stopPolicy = print::StopPolicy::EndPage;
            StartColour(run, options);
            run.result.modeIndex = index;
            Log(settings, "INFO: Printing in mode %d (%s)\n", index, print::DescribePlanes(options.mode).c_str());
            // The first page is planned before the job starts: its line width is the job's.
            if (error = PlanPage(page, options.mode, number, &layout); !error.empty()) {
                Fail(run, "The print data holds a page that cannot be printed.", error);
                break;
            }
            if (error = print::StartLineJob(run.job, options, layout.lineWidth, out, settings.record); !error.empty()) {
                Fail(run, "The printer module refused the job.", error);
                print::EndLineJob(run.job);  // closes the context a refused setup leaves open
                break;
            }
            run.started = true;
        } else {
            error = PlanPage(page, run.job.options.mode, number, &layout);
        }
        if (error.empty() && uint64_t{page.width} * page.height > settings.maxPagePixels) {
            error = "page " + std::to_string(number) + " has more than " + std::to_string(settings.maxPagePixels) +
                    " pixels";
        }
        if (!error.empty()) {
            Fail(run, "The print data holds a page that cannot be printed.", error);
            break;
        }
        // The filter stands in for a printer that makes copies: each page is printed the times its
        // header asks for. CUPS's PDF step leaves uncollated copies to the printer (Ghostscript
        // writes them into NumCopies) and makes collated ones itself, and all of them where the
        // PPD asks for manual copies, writing NumCopies 1 on each page it repeats; the job's
        // count is therefore taken only for a header that gives none (0), and then only when the
        // PPD leaves copies to the printer.
        uint32_t copies = header.NumCopies;
        if (copies == 0) copies = settings.manualCopies ? 1 : settings.copies;
        if (copies < 1 || copies > kMaxCopies) {
            Fail(run, "The number of copies is out of range.",
                 "page " + std::to_string(number) + ": " + std::to_string(copies) + " copies; 1 to " +
                     std::to_string(kMaxCopies) + " are printed");
            break;
        }
        Log(settings, "INFO: Printing page %d\n", number);
        if (!PrintPage(run, raster, layout, number, copies).empty()) break;
        Log(settings, "PAGE: %d %u\n", number, copies);
    }
    if (Cancelled(settings)) {
        // What failed because the cancel interrupted a read is no fault of the data.
        run.result.error.clear();
        run.result.detail.clear();
        run.result.cancelled = true;
        Log(settings, "INFO: The job was cancelled\n");
    }
    cupsRasterClose(raster);
    if (run.started) {
        // A page left open by a cut stream or a cancel is ended here, so the stream stays whole.
        const bool pageOpen = run.job.pageOpen;
        if (std::string error = print::EndLineJob(run.job); !error.empty() && run.job.result.stoppedBy == 0) {
            Fail(run, "The printer stream could not be written.", error);
        } else if (pageOpen) {
            Log(settings, "PAGE: %d 1\n", run.job.result.pages);
        }
        run.result.pages = run.job.result.pages;
        run.result.bytes = run.job.result.bytes;
    }
    return run.result;
}

}  // namespace bandjet::cups
