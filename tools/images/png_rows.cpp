// A plain PNG's image data: IDAT framing and CRCs, zlib, and the five row filters.
#include "images/png_rows.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace bandjet::images {
namespace {

// The four type bytes as BigEndian reads them, so one integer compare replaces a string compare.
constexpr uint32_t kIdat = 0x49444154;  // "IDAT"
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
// Both limits hold together: StartPngRows fits as many rows as it can into kRingBytes, then clamps
// the number to between 2 and this.
constexpr uint32_t kRingRows = 32;            // rows the inflating may run ahead, at most
constexpr size_t kRingBytes = size_t{4} << 20;  // and the bytes they may take
constexpr size_t kCompressedBytes = 64 * 1024;

uint32_t BigEndian(const uint8_t* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// The producing side: the chunks' bytes into zlib, rows of filtered bytes out.
struct Inflater {
    ByteInput* input = nullptr;
    z_stream zlib{};
    bool zlibStarted = false;
    uint32_t left = 0;  // data bytes of the IDAT chunk under way not yet taken
    uint32_t crc = 0;   // of the chunk under way so far: its type and data
    std::vector<uint8_t> compressed;
    std::string error;
};

// Takes exactly count bytes or fails. A short read leaves either the input's own error text or,
// when the input reports none, a message that the file ended early.
bool Take(Inflater& inflater, uint8_t* out, size_t count) {
    if (TakeBytes(*inflater.input, out, count) == count) return true;
    inflater.error = inflater.input->error != 0 ? std::strerror(inflater.input->error) : "file ends inside the image data";
    return false;
}

// Ends the IDAT chunk under way (its CRC) and starts the next, which must be an IDAT too while
// rows are owed.
bool NextChunk(Inflater& inflater) {
    // Twelve bytes straddle two chunks: the CRC of the one ending, then the length and type of the
    // one starting.
    uint8_t bytes[12];
    if (!Take(inflater, bytes, sizeof bytes)) return false;
#if !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    if (BigEndian(bytes) != inflater.crc) {
        inflater.error = "IDAT: CRC error";
        return false;
    }
#endif
    const uint32_t length = BigEndian(bytes + 4);
    if (BigEndian(bytes + 8) != kIdat) {
        inflater.error = "Not enough image data";
        return false;
    }
    if (length > kMaxChunkLength) {
        inflater.error = "IDAT: invalid chunk length";
        return false;
    }
    inflater.left = length;
    // A PNG chunk's CRC covers its type and data but not its length, so it starts from the type
    // bytes and Refill adds the data.
    inflater.crc = static_cast<uint32_t>(crc32(0, bytes + 8, 4));
    return true;
}

// Gives zlib the next compressed bytes.
bool Refill(Inflater& inflater) {
    // A loop, since an IDAT chunk may be empty: each empty one goes through NextChunk again before
    // any data is taken.
    while (inflater.left == 0) {
        if (!NextChunk(inflater)) return false;
    }
    // Never reads past the chunk, because its CRC follows directly. A chunk of 100000 bytes is
    // taken as 65536 and then 34464.
    const auto count = static_cast<uint32_t>(std::min<size_t>(inflater.left, inflater.compressed.size()));
    if (!Take(inflater, inflater.compressed.data(), count)) return false;
    inflater.crc = static_cast<uint32_t>(crc32(inflater.crc, inflater.compressed.data(), count));
    inflater.left -= count;
    inflater.zlib.next_in = inflater.compressed.data();
    inflater.zlib.avail_in = count;
    return true;
}

// One filtered row (its filter byte and its bytes) into out.
bool InflateRow(Inflater& inflater, uint8_t* out, size_t bytes) {
    // Input that zlib has not used up stays in the z_stream between calls, so a row can start in
    // the middle of a compressed buffer, and chunk borders need not match row borders.
    z_stream& zlib = inflater.zlib;
    zlib.next_out = out;
    zlib.avail_out = static_cast<uInt>(bytes);
    while (zlib.avail_out > 0) {
        if (zlib.avail_in == 0 && !Refill(inflater)) return false;
        const int status = inflate(&zlib, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            // The stream may end exactly with the last byte of a row. If it ends earlier, the row
            // is incomplete and fails.
            if (zlib.avail_out == 0) return true;
            inflater.error = "Not enough image data";
            return false;
        }
        // Z_BUF_ERROR only means that inflate could make no progress; the loop then refills the
        // input and tries again.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            inflater.error = std::string("IDAT: ") + (zlib.msg != nullptr ? zlib.msg : "damaged compressed data");
            return false;
        }
    }
    return true;
}

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    // Worked out in int, as p can fall outside 0 to 255. For a = 10, b = 20, c = 12, p is 18 and
    // the distances are 8, 2 and 6, so b is chosen. Ties go to a first, then b.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes a row's filter against the row above (zeros above the first row).
bool Unfilter(const uint8_t* in, size_t bytes, size_t bpp, const uint8_t* prior, uint8_t* out) {
    const uint8_t filter = in[0];
    const uint8_t* raw = in + 1;
    switch (filter) {
        case 0:
            std::memcpy(out, raw, bytes);
            return true;
        case 1:
            for (size_t i = 0; i < bpp; ++i) out[i] = raw[i];
            // Sums wrap modulo 256, as the filters require: 200 + 100 gives 44.
            for (size_t i = bpp; i < bytes; ++i) out[i] = static_cast<uint8_t>(raw[i] + out[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(raw[i] + prior[i]);
            return true;
        case 3:
            for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(raw[i] + (prior[i] >> 1));
            // The sum is an int and keeps its ninth bit before halving: (255 + 254) >> 1 is 254.
            for (size_t i = bpp; i < bytes; ++i) out[i] = static_cast<uint8_t>(raw[i] + ((out[i - bpp] + prior[i]) >> 1));
            return true;
        case 4:
            // With left and upper left both zero, Paeth always picks the byte above, so the call
            // is spared.
            for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(raw[i] + prior[i]);
            for (size_t i = bpp; i < bytes; ++i) {
                out[i] = static_cast<uint8_t>(raw[i] + Paeth(out[i - bpp], prior[i], prior[i - bpp]));
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

// Works for any split of the bytes, since all progress is kept in framing. Signature, data and CRC
// bytes are only counted; header bytes are also stored, for the length and type.
void FollowPngBytes(PngFraming& framing, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const auto take = static_cast<uint32_t>(std::min<size_t>(count, framing.need));
        // 8 - need is the number of header bytes already stored: if 3 came with an earlier call,
        // need is 5 and copying goes on at offset 3.
        if (framing.phase == PngFraming::Phase::Header) std::memcpy(framing.header + (8 - framing.need), bytes, take);
        framing.need -= take;
        bytes += take;
        count -= take;
        // A phase that is complete hands over to the next; a chunk without data goes straight on
        // to its CRC.
        while (framing.need == 0) {
            switch (framing.phase) {
                case PngFraming::Phase::Signature:
                case PngFraming::Phase::Crc:
                    framing.phase = PngFraming::Phase::Header;
                    framing.need = 8;
                    break;
                case PngFraming::Phase::Header:
                    framing.length = BigEndian(framing.header);
                    framing.type = BigEndian(framing.header + 4);
                    framing.phase = PngFraming::Phase::Data;
                    framing.need = framing.length;
                    break;
                case PngFraming::Phase::Data:
                    framing.phase = PngFraming::Phase::Crc;
                    framing.need = 4;
                    break;
            }
        }
    }
}

bool AtImageData(const PngFraming& framing) {
    // need equal to length means that no data byte has been taken yet, which StartPngRows relies
    // on when it counts the whole chunk as left.
    return framing.phase == PngFraming::Phase::Data && framing.type == kIdat && framing.length > 0 &&
           framing.length <= kMaxChunkLength && framing.need == framing.length;
}

// While the thread runs, the inflater and the free ring slots are its own, and prior and current
// are the caller's. taken, made, failed and quit are what the two sides exchange under the lock.
struct PngRows {
    Inflater inflater;
    uint32_t height = 0;
    size_t bytes = 0;  // of an unfiltered row
    size_t bpp = 0;
    std::vector<uint8_t> ring;  // ahead filtered rows
    std::vector<uint8_t> prior, current;
    uint32_t taken = 0;  // rows handed to the caller
    uint32_t ahead = 1;  // rows the ring holds
    bool readAhead = false;
    // With read-ahead, under the lock: the rows made, and how the thread ended.
    std::thread thread;
    std::mutex lock;
    std::condition_variable madeOne, tookOne;
    uint32_t made = 0;
    bool failed = false;
    bool quit = false;
};

namespace {

// Each slot holds a filter byte and a row. With 6 slots, row 7 uses slot 1 again, so row 1 must
// have been taken by then.
uint8_t* RingRow(PngRows& rows, uint32_t row) { return rows.ring.data() + (row % rows.ahead) * (rows.bytes + 1); }

void InflateAhead(PngRows* rows) {
    for (uint32_t row = 0; row < rows->height; ++row) {
        {
            std::unique_lock<std::mutex> hold(rows->lock);
            // With 4 slots and nothing taken, row 4 waits: its slot still holds row 0 until taken
            // becomes 1.
            rows->tookOne.wait(hold, [&] { return rows->quit || row - rows->taken < rows->ahead; });
            if (rows->quit) return;
        }
        // Runs without the lock, so the caller can unfilter an earlier row meanwhile. The wait
        // above has made sure that this slot is free.
        const bool ok = InflateRow(rows->inflater, RingRow(*rows, row), rows->bytes + 1);
        std::lock_guard<std::mutex> hold(rows->lock);
        if (!ok) {
            // made stays as it is, so the caller still gets the rows finished before the failure.
            rows->failed = true;
            rows->madeOne.notify_one();
            return;
        }
        rows->made = row + 1;
        rows->madeOne.notify_one();
    }
}

}  // namespace

// framing must satisfy AtImageData. Only a pointer to input is kept, so input must outlive the
// PngRows.
PngRows* StartPngRows(ByteInput& input, const PngFraming& framing, uint32_t width, uint32_t height,
                      uint32_t bytesPerPixel, bool readAhead) {
    auto* rows = new (std::nothrow) PngRows;
    if (rows == nullptr) return nullptr;
    try {
        rows->height = height;
        rows->bpp = bytesPerPixel;
        rows->bytes = static_cast<size_t>(width) * bytesPerPixel;
        rows->readAhead = readAhead;
        // Rows of 600001 bytes with their filter byte get 6 slots, and rows of 3001 get the full
        // 32. Very wide rows still get 2, even beyond kRingBytes, so that one can be inflated
        // while the other is unfiltered.
        rows->ahead = readAhead ? static_cast<uint32_t>(std::clamp<size_t>(kRingBytes / (rows->bytes + 1), 2, kRingRows)) : 1;
        rows->ring.resize((rows->bytes + 1) * rows->ahead);
        rows->prior.assign(rows->bytes, 0);
        rows->current.assign(rows->bytes, 0);
        rows->inflater.compressed.resize(kCompressedBytes);
    } catch (const std::bad_alloc&) {
        delete rows;
        return nullptr;
    }
    Inflater& inflater = rows->inflater;
    inflater.input = &input;
    inflater.left = framing.length;
    // The chunk's header was already read through framing, so its type is added to the CRC from
    // there.
    inflater.crc = static_cast<uint32_t>(crc32(0, framing.header + 4, 4));
    if (inflateInit(&inflater.zlib) != Z_OK) {
        delete rows;
        return nullptr;
    }
    inflater.zlibStarted = true;
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    inflateValidate(&inflater.zlib, 0);  // as libpng is told for fuzzing: no Adler-32 check
#endif
    if (readAhead) {
        try {
            // Started last, because the thread uses the inflater and the ring at once and without
            // further handover.
            rows->thread = std::thread(InflateAhead, rows);
        } catch (const std::system_error&) {
            rows->readAhead = false;  // no thread: the caller inflates
            rows->ahead = 1;
        }
    }
    return rows;
}

const uint8_t* NextPngRow(PngRows* rows, std::string* error) {
    if (rows->taken >= rows->height) {
        *error = "Too many rows read";
        return nullptr;
    }
    const uint8_t* filtered = nullptr;
    if (rows->readAhead) {
        std::unique_lock<std::mutex> hold(rows->lock);
        rows->madeOne.wait(hold, [&] { return rows->made > rows->taken || rows->failed; });
        // The wait ended without a new row, so the thread has failed and every row it made is used
        // up. It wrote the error before setting failed under the lock, so the text is complete
        // here.
        if (rows->made <= rows->taken) {
            *error = rows->inflater.error;
            return nullptr;
        }
        filtered = RingRow(*rows, rows->taken);
    } else {
        if (!InflateRow(rows->inflater, rows->ring.data(), rows->bytes + 1)) {
            *error = rows->inflater.error;
            return nullptr;
        }
        filtered = rows->ring.data();
    }
    // Done outside the lock. The slot cannot be overwritten, because taken goes up only
    // afterwards.
    const bool ok = Unfilter(filtered, rows->bytes, rows->bpp, rows->prior.data(), rows->current.data());
    if (rows->readAhead) {
        std::lock_guard<std::mutex> hold(rows->lock);
        ++rows->taken;
        rows->tookOne.notify_one();
    } else {
        ++rows->taken;
    }
    if (!ok) {
        *error = "bad adaptive filter value";
        return nullptr;
    }
    // The finished row becomes the row above for the next call, and the older buffer becomes its
    // output, without copying.
    rows->prior.swap(rows->current);
    return rows->prior.data();
}

void EndPngRows(PngRows* rows) {
    if (rows == nullptr) return;
    if (rows->thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(rows->lock);
            // Set under the lock, so that it cannot slip in between the thread's test of quit and
            // its going to sleep, which would lose the wake-up.
            rows->quit = true;
        }
        rows->tookOne.notify_one();
        // The thread may still be inflating a row and sees quit only before the next one, so it
        // must have ended before the zlib state and the ring are freed.
        rows->thread.join();
    }
    if (rows->inflater.zlibStarted) inflateEnd(&rows->inflater.zlib);
    delete rows;
}

}  // namespace bandjet::images
