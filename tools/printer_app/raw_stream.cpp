// A raw job's check and its delivery. The decoder takes a stream from memory; a window of the
// spooled file is read into memory, checked, and the pages it holds whole are counted, so memory
// follows the window, not the job. Nothing is sent before the last byte has been checked: a
// stream broken anywhere leaves the printer untouched.
#include "printer_app/raw_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "decode/stream_decoder.h"
#include "printer_app/device_stream.h"
#include "printer_app/job_failure.h"
#include "printer_app/job_order.h"

namespace bandjet::printer_app {
namespace {

// The longest command the stream can hold: a five-byte frame and a 16-bit parameter length. An
// error this close to the end of a window may be the window's cut rather than the stream's.
constexpr size_t kMaxCommandBytes = 5 + 65535;

bool ReadAt(int fd, uint64_t offset, uint8_t* into, size_t size) {
    while (size > 0) {
        const ssize_t got = pread(fd, into, size, static_cast<off_t>(offset));
        if (got <= 0) return false;
        into += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

struct StreamCheck {
    std::string error;                // empty when the whole stream is sound
    std::vector<uint64_t> pageEnds;   // file offset one past each page
};

// Checks the stream of fd (size bytes) window by window.
StreamCheck CheckStream(int fd, uint64_t size) {
    StreamCheck check;
    std::vector<uint8_t> window;
    size_t windowBytes = kRawWindowBytes;
    uint64_t start = 0;
    int colorMode = 0;  // the first window's colour mode holds for the rest
    while (start < size) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(windowBytes, size - start));
        const bool last = start + length == size;
        try {
            window.resize(length);
        } catch (const std::bad_alloc&) {
            check.error = "There is not enough memory to check the printer stream.";
            return check;
        }
        if (!ReadAt(fd, start, window.data(), length)) {
            check.error = "Cannot read the job's document.";
            return check;
        }
        decode::DecodeOptions options;
        options.colorMode = colorMode;
        options.reconstruct = false;
        options.keepCommands = false;
        const decode::DecodeResult decoded = decode::DecodeStream(window.data(), length, options);
        if (colorMode == 0 && !decoded.colorModeAmbiguous) colorMode = decoded.colorMode;
        // The window's last page may go on past the window; the pages before it are whole.
        const bool cut = !last && (!decoded.error || decoded.error->offset + kMaxCommandBytes >= length);
        if (decoded.error && !cut) {
            decode::DecodeError at = *decoded.error;
            at.offset += static_cast<size_t>(start);
            check.error = "The document is not a valid printer stream: " + decode::FormatError(at) + ".";
            return check;
        }
        if (!cut) {
            for (const decode::DecodedPage& page : decoded.pages) check.pageEnds.push_back(start + page.endOffset);
            return check;
        }
        if (decoded.pages.size() < 2) {
            if (windowBytes >= kMaxRawPageBytes) {
                check.error = "The printer stream holds a page of more than " +
                              std::to_string(kMaxRawPageBytes >> 20) + " MiB, more than the printer accepts.";
                return check;
            }
            windowBytes = std::min(windowBytes * 2, kMaxRawPageBytes);
            continue;
        }
        for (size_t p = 0; p + 1 < decoded.pages.size(); ++p) check.pageEnds.push_back(start + decoded.pages[p].endOffset);
        start += decoded.pages.back().offset;
    }
    return check;
}

// Sends the file's pages, counting them in *sent; false on a device error. A cancel ends the
// delivery after a whole page.
bool SendPages(pappl_job_t* job, int fd, const StreamCheck& check, pappl_device_t* device, int* sent) {
    DeviceStream stream;
    if (!OpenDeviceStream(stream, device)) return false;
    std::vector<uint8_t> piece(kRawSendBytes);
    uint64_t at = 0;
    bool ok = true;
    for (const uint64_t end : check.pageEnds) {
        while (ok && at < end) {
            const size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), end - at));
            ok = ReadAt(fd, at, piece.data(), length) && std::fwrite(piece.data(), 1, length, stream.file) == length;
            at += length;
        }
        if (!ok) break;
        ++*sent;
        if (papplJobIsCanceled(job)) break;
    }
    CloseDeviceStream(stream);
    return ok;
}

}  // namespace

bool PrintRawStream(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    const int fd = open(papplJobGetFilename(job), O_RDONLY);
    if (fd < 0) return FailJob(job, "Cannot open the job's document.", FailureKind::System);
    const off_t size = lseek(fd, 0, SEEK_END);
    StreamCheck check;
    if (size < 0) {
        check.error = "Cannot read the job's document.";
    } else {
        check = CheckStream(fd, static_cast<uint64_t>(size));
    }
    bool ok = check.error.empty();
    if (!ok) {
        FailJob(job, check.error, FailureKind::Document);
    } else {
        papplJobSetImpressions(job, static_cast<int>(check.pageEnds.size()));
        int sent = 0;
        ok = SendPages(job, fd, check, device, &sent);
        if (!ok) FailJob(job, "Cannot write to the device.", FailureKind::System);
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %d of the stream's %d pages.", sent,
                    static_cast<int>(check.pageEnds.size()));
        // PAPPL counts one impression itself when the callback succeeds.
        const int counted = ok && sent > 0 ? sent - 1 : sent;
        if (counted > 0) papplJobSetImpressionsCompleted(job, counted);
    }
    close(fd);
    HandOverInOrder(job);
    return ok;
}

}  // namespace bandjet::printer_app
