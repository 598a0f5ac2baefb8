/*
 * Writes a PNG without libpng, compressing it on several threads. The calling thread filters rows
 * into stripes, workers deflate each stripe on its own, and the calling thread writes the pieces
 * in picture order as IDAT chunks that join into one zlib stream. The lock guards the queue, the
 * list of stripes and their done flags; packing itself runs outside it. A picture is started,
 * given its rows and then finished or abandoned, and both endings join the threads. An open
 * picture starts without a known height and has its header written again at the end, so its file
 * must be seekable.
 */
#include "render/striped_png.h"

#include <zlib.h>
#ifdef __linux__
#include <pthread.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "render/png_writer.h"

namespace bandjet::render {
namespace {

// A zlib stream's first two bytes: deflate with a 32 KiB window, a check that makes them a
// multiple of 31, no dictionary.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x5E};

// Most significant byte first, as PNG stores numbers: 258 becomes 0, 0, 1, 2.
void PutWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

bool WriteChunk(StripedPng& png, const char* type, const uint8_t* data, size_t size) {
    std::vector<uint8_t> head;
    PutWord(head, static_cast<uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    // The check covers the type and the data but not the length, hence the step past the first 4
    // bytes.
    uLong crc = crc32(0, head.data() + 4, 4);
    // Skipped for an empty chunk such as IEND: crc32 with a null buffer returns its starting value
    // and would lose the sum over the type.
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::vector<uint8_t> tail;
    PutWord(tail, static_cast<uint32_t>(crc));
    const bool ok = std::fwrite(head.data(), 1, head.size(), png.file) == head.size() &&
                    (size == 0 || std::fwrite(data, 1, size, png.file) == size) &&
                    std::fwrite(tail.data(), 1, tail.size(), png.file) == tail.size();
    if (!ok && png.error.empty()) png.error = std::strerror(errno);
    return ok;
}

// Deflates a stripe into a piece that ends on a byte boundary, or ends the stream when it is
// the last.
void Pack(Stripe& stripe) {
    z_stream z{};
    // Negative window bits give raw deflate with no header or checksum, since the joined stream
    // may have only one of each: Start writes the header and FinishStripedPng the checksum.
    if (deflateInit2(&z, kPngCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        stripe.failed = true;
        return;
    }
    // The whole stripe must fit in one deflate call. The bound is meant for a finishing call, and
    // the spare bytes leave room for the empty block a sync flush adds.
    stripe.packed.resize(deflateBound(&z, static_cast<uLong>(stripe.rawBytes)) + 16);
    z.next_in = stripe.raw.data();
    z.avail_in = static_cast<uInt>(stripe.rawBytes);
    z.next_out = stripe.packed.data();
    z.avail_out = static_cast<uInt>(stripe.packed.size());
    // A sync flush ends on a whole byte without marking the final block, so the next stripe's
    // piece can follow directly; only the last stripe ends the stream.
    const int status = deflate(&z, stripe.last ? Z_FINISH : Z_SYNC_FLUSH);
    stripe.failed = stripe.last ? status != Z_STREAM_END : status != Z_OK || z.avail_in != 0;
    stripe.packed.resize(z.total_out);
    deflateEnd(&z);
    // Taken over the unpacked bytes, as zlib requires, and over rawBytes because the last stripe
    // may fill only part of its buffer.
    stripe.adler = static_cast<uint32_t>(adler32(1, stripe.raw.data(), static_cast<uInt>(stripe.rawBytes)));
    // Swapping with an empty vector gives the memory back, where clear would keep it; rawBytes
    // stays for combining the checksums.
    std::vector<uint8_t>().swap(stripe.raw);
}

void Work(StripedPng* png) {
    std::unique_lock<std::mutex> held(png->lock);
    for (;;) {
        png->work.wait(held, [png] { return png->stopping || !png->queue.empty(); });
        // An empty queue here means stopping was set; stripes still queued at that point are
        // packed before the thread leaves.
        if (png->queue.empty()) return;
        Stripe* stripe = png->queue.front();
        png->queue.pop_front();
        // Packing runs unlocked so the workers overlap. The pointer stays good meanwhile, because
        // WritePacked removes no stripe before its done flag is set.
        held.unlock();
        Pack(*stripe);
        held.lock();
        stripe->done = true;
        png->packed.notify_all();
    }
}

// Writes the packed stripes at the front, in order; with `all`, waits for every one. Called
// with the lock held.
bool WritePacked(StripedPng& png, std::unique_lock<std::mutex>& held, bool all) {
    while (!png.stripes.empty()) {
        Stripe& front = png.stripes.front();
        // A stripe that is ready behind an unfinished one has to wait, since the pieces must go
        // out in picture order.
        if (!front.done) {
            if (!all) return true;
            png.packed.wait(held, [&front] { return front.done; });
        }
        if (front.failed) {
            png.error = "zlib could not compress the picture";
            return false;
        }
        // Joins the two checksums without rereading the data; this needs the unpacked length of
        // the later piece.
        png.adler = static_cast<uint32_t>(adler32_combine(png.adler, front.adler, static_cast<z_off_t>(front.rawBytes)));
        if (!WriteChunk(png, "IDAT", front.packed.data(), front.packed.size())) return false;
        png.stripes.pop_front();
    }
    return true;
}

// Hands the filled stripe to the threads, and writes what is packed; at most two stripes per
// thread wait, so memory holds a few stripes whatever the picture's height.
bool HandOver(StripedPng& png) {
    std::unique_lock<std::mutex> held(png.lock);
    png.stripes.push_back(std::move(png.filling));
    // The worker gets the address of the stripe in the list, since filling has just been moved
    // from and is reset for the next rows.
    png.queue.push_back(&png.stripes.back());
    png.work.notify_one();
    png.filling = Stripe{};
    png.fillingRows = 0;
    // With 4 threads this waits once more than 8 stripes are held. The front one is done after
    // each wait, so every pass removes at least one.
    while (png.stripes.size() > 2 * png.threads.size()) {
        png.packed.wait(held, [&png] { return png.stripes.front().done; });
        if (!WritePacked(png, held, false)) return false;
    }
    return WritePacked(png, held, false);
}

void Stop(StripedPng& png) {
    {
        std::lock_guard<std::mutex> held(png.lock);
        // Set under the lock so that a worker about to sleep cannot miss the wake-up. A second
        // Stop finds no threads and does nothing.
        png.stopping = true;
    }
    png.work.notify_all();
    for (std::thread& thread : png.threads) thread.join();
    png.threads.clear();
}

}  // namespace

namespace {

// Always 13 bytes (4 + 4 + 5), so RewriteHeader can lay a new header exactly over the old one.
std::vector<uint8_t> HeaderData(const StripedPng& png) {
    std::vector<uint8_t> header;
    PutWord(header, static_cast<uint32_t>(png.width));
    PutWord(header, static_cast<uint32_t>(png.height));
    header.push_back(8);
    header.push_back(png.channels == 3 ? 2 : 0);  // RGB or grey
    header.push_back(0);                           // deflate
    header.push_back(0);                           // adaptive filtering, each row saying its filter
    header.push_back(0);                           // not interlaced
    return header;
}

bool Start(StripedPng& png, std::FILE* file, int32_t width, int32_t height, int channels, bool open) {
    if (width <= 0 || (!open && height <= 0)) {
        png.error = "the image has no pixels";
        return false;
    }
    png.file = file;
    png.width = width;
    png.height = open ? 0 : height;
    png.channels = channels;
    png.open = open;
    png.rowsLeft = open ? INT32_MAX : height;
    // Remembers where the picture begins, which need not be the start of the file; on a pipe this
    // fails at once and not after all the rows.
    if (open && (png.headerAt = ftello(file)) < 0) {
        png.error = std::strerror(errno);
        return false;
    }
    const std::vector<uint8_t> header = HeaderData(png);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fwrite(kSignature, 1, 8, file) != 8) {
        png.error = std::strerror(errno);
        return false;
    }
    // The zlib header gets an IDAT chunk of its own, as readers join the data of consecutive IDAT
    // chunks.
    if (!WriteChunk(png, "IHDR", header.data(), header.size()) || !WriteChunk(png, "IDAT", kZlibHeader, 2)) return false;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, and the clamp still gives one
    // worker.
    const int threads = std::clamp(static_cast<int>(cores), 1, kMaxStripeThreads);
    for (int i = 0; i < threads; ++i) {
        // The workers keep this address, so the StripedPng must stay where it is until they are
        // joined.
        png.threads.emplace_back(Work, &png);
#ifdef __linux__
        // Linux allows 15 characters and a terminator, which this name fills exactly; a longer one
        // would be rejected.
        pthread_setname_np(png.threads.back().native_handle(), "bandjet deflate");  // as ps and top show it
#endif
    }
    png.started = true;
    return true;
}

// An open picture's header, now that its height is known, over the one written at its start.
bool RewriteHeader(StripedPng& png) {
    const off_t end = ftello(png.file);
    const std::vector<uint8_t> header = HeaderData(png);
    // The 8 skips the signature. The whole chunk is written again because its check changes with
    // the height.
    if (end < 0 || fseeko(png.file, png.headerAt + 8, SEEK_SET) != 0) {
        png.error = std::strerror(errno);
        return false;
    }
    if (!WriteChunk(png, "IHDR", header.data(), header.size())) return false;
    // Back to the end, so that whatever the caller writes next does not land inside the picture.
    if (fseeko(png.file, end, SEEK_SET) == 0) return true;
    png.error = std::strerror(errno);
    return false;
}

}  // namespace

bool StartStripedPng(StripedPng& png, std::FILE* file, int32_t width, int32_t height, int channels) {
    return Start(png, file, width, height, channels, false);
}

bool StartOpenStripedPng(StripedPng& png, std::FILE* file, int32_t width, int channels) {
    return Start(png, file, width, 0, channels, true);
}

bool WriteStripedRow(StripedPng& png, const uint8_t* row) {
    // An earlier error sticks: later rows are refused and the first message is kept.
    if (!png.error.empty()) return false;
    if (png.rowsLeft <= 0) {
        png.error = "more rows than the picture has";
        return false;
    }
    // An open picture's full stripe goes once a row shows it is not the last.
    if (png.open && png.fillingRows == kStripeRows && !HandOver(png)) return false;
    --png.rowsLeft;
    if (png.open) ++png.height;
    // The Sub filter: each byte less the byte of the pixel to its left.
    const size_t rowBytes = static_cast<size_t>(png.width) * static_cast<size_t>(png.channels);
    // Taken only after the HandOver above, which replaces filling with an empty stripe; the buffer
    // is then made once for a full stripe.
    std::vector<uint8_t>& raw = png.filling.raw;
    if (raw.empty()) raw.resize((rowBytes + 1) * kStripeRows);
    uint8_t* out = raw.data() + png.filling.rawBytes;
    // Each row starts with its filter number, and 1 is Sub. It looks only leftwards, so a stripe
    // needs no row of the one before.
    out[0] = 1;
    const size_t step = static_cast<size_t>(png.channels);
    // The difference wraps at 256: RGB pixels 10, 20, 30 and 13, 20, 28 become 10, 20, 30, 3, 0,
    // 254.
    for (size_t i = 0; i < rowBytes; ++i) out[1 + i] = static_cast<uint8_t>(row[i] - (i >= step ? row[i - step] : 0));
    png.filling.rawBytes += rowBytes + 1;
    ++png.fillingRows;
    // With a known height a stripe goes when it is full or holds the last row, so kStripeRows + 1
    // rows make two stripes, the second of one row.
    if (png.open || (png.fillingRows < kStripeRows && png.rowsLeft > 0)) return true;
    png.filling.last = png.rowsLeft == 0;
    return HandOver(png);
}

bool FinishStripedPng(StripedPng& png) {
    if (png.open && png.error.empty()) {
        if (png.height == 0) {
            png.error = "the image has no pixels";
        } else {
            // There is always a stripe left to mark, because a full one is held back until another
            // row comes.
            png.filling.last = true;
            // The result is not needed here, since a failure leaves its message in png.error,
            // which is tested below.
            HandOver(png);
        }
    }
    if (png.error.empty() && !png.open && png.rowsLeft != 0) png.error = "the picture was ended before its last row";
    bool ok = png.error.empty();
    if (ok) {
        std::unique_lock<std::mutex> held(png.lock);
        ok = WritePacked(png, held, true);
    }
    // The threads are joined on success and failure alike, before any return.
    Stop(png);
    if (!ok) return false;
    // The checksum of all unpacked bytes, high byte first, closes the zlib stream that the stripes
    // make up.
    uint8_t trailer[4] = {static_cast<uint8_t>(png.adler >> 24), static_cast<uint8_t>(png.adler >> 16),
                          static_cast<uint8_t>(png.adler >> 8), static_cast<uint8_t>(png.adler)};
    if (!WriteChunk(png, "IDAT", trailer, 4) || !WriteChunk(png, "IEND", nullptr, 0)) return false;
    if (png.open && !RewriteHeader(png)) return false;
    // The file is only flushed; closing it is left to the caller.
    if (std::fflush(png.file) == 0) return true;
    png.error = std::strerror(errno);
    return false;
}

// What has been written stays in the file, and stripes still queued are packed before the threads
// end.
void AbandonStripedPng(StripedPng& png) { Stop(png); }

// Destroying a thread that was not joined ends the program, so a picture dropped halfway is
// stopped here; after a finish there is nothing left to join.
StripedPng::~StripedPng() { Stop(*this); }

}  // namespace bandjet::render
