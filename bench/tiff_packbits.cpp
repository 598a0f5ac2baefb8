/*
 * Writes a page's planes as successive directories of one PackBits TIFF held in the caller's
 * vector. TiffPackBitsPage gives libtiff a MemoryFile and callbacks that act on it in place of a
 * file on disk. The vector can be longer than the TIFF and is not shrunk between calls, so the
 * returned size, not the vector's, tells where the data ends; 0 means failure.
 */
#include "tiff_packbits.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace bandjet::bench {
namespace {

// A TIFF file in a byte vector, for TIFFClientOpen.
struct MemoryFile {
    std::vector<uint8_t>* bytes;
    size_t size;
    size_t position;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t n) {
    auto* file = static_cast<MemoryFile*>(handle);
    // A position past the end gives a count of 0, where a plain subtraction would wrap.
    const size_t count = std::min(static_cast<size_t>(n), file->size - std::min(file->position, file->size));
    std::memcpy(buffer, file->bytes->data() + file->position, count);
    file->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t n) {
    auto* file = static_cast<MemoryFile*>(handle);
    const size_t end = file->position + static_cast<size_t>(n);
    // Doubling keeps reallocations few when many small writes follow.
    if (end > file->bytes->size()) file->bytes->resize(end * 2);
    std::memcpy(file->bytes->data() + file->position, buffer, static_cast<size_t>(n));
    file->position = end;
    // libtiff goes back to patch offsets, so a write can stop short of the file's end and must not
    // shorten it.
    file->size = std::max(file->size, end);
    return n;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const size_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->size;
    file->position = base + offset;
    return file->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// Reports that the file cannot be mapped, so libtiff reads through ReadProc.
int MapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

}  // namespace

size_t TiffPackBitsPage(const SyntheticPage& page, std::vector<uint8_t>& file) {
    if (file.size() < page.data.size()) file.resize(page.data.size() + page.data.size() / 2);
    MemoryFile memory{&file, 0, 0};
    TIFF* tiff = TIFFClientOpen("page", "w", &memory, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                MapProc, UnmapProc);
    if (tiff == nullptr) return 0;
    bool ok = true;
    for (int p = 0; p < page.planes && ok; ++p) {
        // The tags are set again for each plane, as TIFFWriteDirectory starts an empty directory.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(page.bitsPerPixel));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        // One strip holds the whole plane, so writing strip 0 is enough.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // libtiff takes the buffer as writable but only reads it for PackBits.
        void* plane = const_cast<uint8_t*>(page.plane(p));
        ok = TIFFWriteEncodedStrip(tiff, 0, plane, static_cast<tmsize_t>(page.planeBytes())) >= 0 &&
             TIFFWriteDirectory(tiff) != 0;
    }
    // Closing may still write, so memory.size is read only afterwards.
    TIFFClose(tiff);
    return ok ? memory.size : 0;
}

}  // namespace bandjet::bench
