// Pictures read a page at a time and a row at a time: PNG, the PNM family (a stream of several
// images is several pages), JPEG and TIFF (every directory a page), and a page drawn on request
// (the test chart). A page's header comes before any of its pixels, so its size is checked before
// anything of that size is allocated.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decode/memory_budget.h"
#include "images/byte_input.h"
#include "print/image.h"

namespace bandjet::images {

enum class ImageFormat { Unknown, Png, Pnm, Jpeg, Tiff, Drawn };

struct PageHeader {
    int32_t width = 0;
    int32_t height = 0;
    print::PixelKind kind = print::PixelKind::Rgb;
    // The resolution the file states, in pixels per inch across and down (PNG pHYs, JFIF
    // density, TIFF XResolution and YResolution); 0 when it states none.
    double xPpi = 0;
    double yPpi = 0;
};

// Each format's decoder state; defined beside its reader.
struct PngReader;
struct PnmReader;
struct JpegReader;
struct TiffReader;
struct DrawnReader;
void DestroyReader(PngReader* reader);
void DestroyReader(PnmReader* reader);
void DestroyReader(JpegReader* reader);
void DestroyReader(TiffReader* reader);
void DestroyReader(DrawnReader* reader);

// A page made on request rather than read from a file: its header (no resolution, no profile)
// and the call that draws its rows first to first + count - 1 into samples, rows of page.width
// pixels of ChannelCount(page.kind) samples, every sample set. Rows are drawn in order, bandRows
// at a time.
struct DrawnPage {
    PageHeader page;
    void (*draw)(const void* context, int32_t first, int32_t count, uint16_t* samples) = nullptr;
    const void* context = nullptr;  // what draw draws from; it outlives the source
    int32_t bandRows = 1;
};

template <typename Reader>
struct ReaderDeleter {
    void operator()(Reader* reader) const { DestroyReader(reader); }
};
template <typename Reader>
using ReaderPointer = std::unique_ptr<Reader, ReaderDeleter<Reader>>;

struct ImageSource {
    std::string name;             // "standard input" or the path, for messages
    std::string path;             // as given; "-" is standard input; empty for bytes in memory
    std::FILE* file = nullptr;    // owned unless it is standard input
    ImageFormat format = ImageFormat::Unknown;
    ByteInput input;
    int32_t pages = 0;            // pages begun
    PageHeader page;              // of the page under way
    std::vector<uint8_t> iccProfile;  // the page's embedded ICC profile, empty when it has none
    std::string profileProblem;   // why a profile the page carries could not be read, or ""
    int32_t rowsRead = 0;         // of the page under way
    bool finished = false;        // no page follows
    // What a reader may allocate for a page (a whole interlaced or progressive picture, a
    // strip); a page that needs more is refused from its header. 0: no bound.
    uint64_t maxMemory = decode::kDefaultMemoryBudget;
    // A plain PNG's image data is inflated and unfiltered here rather than by libpng's row loop,
    // with readAhead on a thread of its own ahead of the rows (set before the first page). The
    // rows are the same either way; tests compare them.
    bool plainPngRows = true;
    bool readAhead = false;
    ReaderPointer<PngReader> png;
    ReaderPointer<PnmReader> pnm;
    ReaderPointer<JpegReader> jpeg;
    ReaderPointer<TiffReader> tiff;
    ReaderPointer<DrawnReader> drawn;

    ImageSource() = default;
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;
    ~ImageSource();
};

// Opens a file ("-" is standard input) and tells its format from its first bytes. Errors name
// the file. A read waiting for input fails once stop (when not null) holds a signal number.
std::string OpenImageSource(ImageSource& source, const std::string& path,
                            const volatile std::sig_atomic_t* stop = nullptr);

// The same over bytes in memory, which must outlive the source; errors are not prefixed.
std::string OpenImageBytes(ImageSource& source, const uint8_t* data, size_t size, const std::string& name = "");

// The same over a page that is drawn, not read: one page, named name in messages.
std::string OpenDrawnPage(ImageSource& source, const DrawnPage& page, const std::string& name);

// Reads the next page's header into source.page. *more is false (and the error empty) when the
// input has no more pages. Rows of the page before that were not read are passed over.
std::string NextPage(ImageSource& source, bool* more);

// The next row of the page: page.width pixels of ChannelCount(page.kind) samples.
std::string ReadRow(ImageSource& source, uint16_t* samples);

// Ends the source and closes its file.
void CloseImageSource(ImageSource& source);

// Why a file that is none of the formats read is refused: the formats that are, and a command that
// turns the file (a document, or another picture format) into one of them.
std::string UnsupportedFormatMessage(const std::string& file, bool document);

}  // namespace bandjet::images
