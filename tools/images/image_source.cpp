// Opening an input, telling its format, and handing out its pages and rows in order.
#include "images/image_source.h"

#include <cerrno>
#include <cstring>

#include "images/format_readers.h"
#include "print/image_limits.h"

namespace bandjet::images {
namespace {

// Looks only at bytes already in the window and takes none, so the window must have been filled
// first. An input shorter than the signature simply does not match.
bool StartsWith(ByteInput& input, const char* bytes, size_t count) {
    // The first window holds at least the first 16 bytes of a file, or all of a shorter one.
    if (input.end - input.at < count) return false;
    return std::memcmp(input.data + input.at, bytes, count) == 0;
}

ImageFormat TellFormat(ByteInput& input) {
    // The peek fills the first window without taking a byte, so the StartsWith calls below have
    // bytes to compare and the chosen reader still starts at the signature.
    if (PeekByte(input) < 0) return ImageFormat::Unknown;
    if (StartsWith(input, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
    if (StartsWith(input, "\xff\xd8\xff", 3)) return ImageFormat::Jpeg;
    // Both byte orders of classic TIFF (42, '*') and BigTIFF (43, '+'). The explicit length is
    // needed because the signatures contain a zero byte.
    if (StartsWith(input, "II*\0", 4) || StartsWith(input, "MM\0*", 4) || StartsWith(input, "II+\0", 4) ||
        StartsWith(input, "MM\0+", 4)) {
        return ImageFormat::Tiff;
    }
    if (input.end - input.at >= 2 && input.data[input.at] == 'P' && input.data[input.at + 1] >= '1' &&
        input.data[input.at + 1] <= '7') {
        return ImageFormat::Pnm;
    }
    return ImageFormat::Unknown;
}

// An empty error stays empty, so success can be passed through here too.
std::string Named(const ImageSource& source, const std::string& error) {
    if (error.empty() || source.name.empty()) return error;
    return source.name + ": " + error;
}

std::string Start(ImageSource& source) {
    source.format = TellFormat(source.input);
    if (source.format != ImageFormat::Unknown) return {};
    // Tested before the empty case, since a read that fails at once also leaves the window empty
    // and would otherwise be reported as an empty file.
    if (source.input.error != 0) return Named(source, std::strerror(source.input.error));
    if (source.input.end == 0) return Named(source, "empty file");
    const bool document = StartsWith(source.input, "%PDF", 4) || StartsWith(source.input, "%!", 2);
    // Standard input and bytes in memory have no path to quote, so the example command says FILE.
    return Named(source, UnsupportedFormatMessage(source.path.empty() || source.path == "-" ? "FILE" : source.path,
                                                  document));
}

}  // namespace

ImageSource::~ImageSource() { CloseImageSource(*this); }

std::string UnsupportedFormatMessage(const std::string& file, bool document) {
    if (document) {
        return "a PDF or PostScript document, not an image; render its pages first, e.g. 'gs -q -sDEVICE=ppmraw "
               "-r600 -o - " + file + " | bandjet print - -o OUTPUT'";
    }
    return "not a PNG, JPEG, TIFF or PNM (PBM, PGM, PPM, PAM) image; convert it first, e.g. 'convert " + file +
           " page.png'";
}

std::string CheckImageSize(int64_t width, int64_t height) {
    // The sides are tested first, so the product is formed only when both are within the side
    // limit.
    if (width <= print::kMaxImageSide && height <= print::kMaxImageSide &&
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= print::kMaxImagePixels) {
        return {};
    }
    return "image size " + std::to_string(width) + " x " + std::to_string(height) + " is over the limit of " +
           std::to_string(print::kMaxImageSide) + " pixels a side and " + std::to_string(print::kMaxImagePixels) +
           " pixels in all";
}

std::string OpenImageSource(ImageSource& source, const std::string& path, const volatile std::sig_atomic_t* stop) {
    CloseImageSource(source);
    source.path = path;
    const bool useStdin = path == "-";
    source.name = useStdin ? std::string("standard input") : path;
    source.file = useStdin ? stdin : std::fopen(path.c_str(), "rb");
    // The format is still Unknown after a failed open, so a later NextPage reports no page rather
    // than reading.
    if (source.file == nullptr) return Named(source, std::strerror(errno));
    StartFileInput(source.input, source.file, stop);
    return Start(source);
}

// The input keeps the pointer rather than a copy, so data must stay valid for as long as pages are
// read.
std::string OpenImageBytes(ImageSource& source, const uint8_t* data, size_t size, const std::string& name) {
    CloseImageSource(source);
    source.name = name;
    StartMemoryInput(source.input, data, size);
    return Start(source);
}

// Moves to the next page in three steps: finish the current page's rows, clear what belonged to
// it, then let the format's reader fill in the new header. The end of the input is an empty
// message with *more false; an error also leaves *more false.
std::string NextPage(ImageSource& source, bool* more) {
    *more = false;
    if (source.finished || source.format == ImageFormat::Unknown) return {};
    if (source.pages > 0 && source.rowsRead < source.page.height) {
        // The rest of the page before is read and dropped, so the next one starts where it should.
        std::vector<uint16_t> row(static_cast<size_t>(source.page.width) * print::ChannelCount(source.page.kind));
        while (source.rowsRead < source.page.height) {
            // ReadRow counts the row, which ends the loop, and its error already carries the name,
            // so it is returned as it is.
            if (std::string error = ReadRow(source, row.data()); !error.empty()) return error;
        }
    }
    source.rowsRead = 0;
    source.iccProfile.clear();
    source.profileProblem.clear();
    source.page.xPpi = source.page.yPpi = 0;  // each page states its own resolution, or none
    std::string error;
    switch (source.format) {
        case ImageFormat::Png: error = StartPngPage(source, more); break;
        case ImageFormat::Pnm: error = StartPnmPage(source, more); break;
        case ImageFormat::Jpeg: error = StartJpegPage(source, more); break;
        case ImageFormat::Tiff: error = StartTiffPage(source, more); break;
        case ImageFormat::Drawn: error = StartDrawnPage(source, more); break;
        case ImageFormat::Unknown: break;
    }
    // An error and a plain end both finish the source, so later calls return at the top without
    // reaching the reader again.
    if (!error.empty() || !*more) {
        // A reader that found no next page at all (bytes that are not one) has set finished already.
        if (!error.empty() && source.pages > 0 && !source.finished) {
            // The failed page is not counted yet, hence the + 1: after two good pages the message
            // says "page 3". A failure on the first page gets no number.
            error = "page " + std::to_string(source.pages + 1) + ": " + error;
        }
        source.finished = true;
        *more = false;
        return Named(source, error);
    }
    // Counted only once the reader has succeeded. StartDrawnPage relies on this: it offers its
    // single page while the count is still 0.
    ++source.pages;
    return {};
}

// The caller's samples must have room for width times the channel count of the page. While the
// reader runs, rowsRead is the index of the row wanted, as ReadDrawnRow uses it, so it goes up
// only after success.
std::string ReadRow(ImageSource& source, uint16_t* samples) {
    // Asking past the last row is refused without finishing the source, so NextPage still works
    // afterwards.
    if (source.rowsRead >= source.page.height) return Named(source, "no row left on the page");
    std::string error;
    switch (source.format) {
        case ImageFormat::Png: error = ReadPngRow(source, samples); break;
        case ImageFormat::Pnm: error = ReadPnmRow(source, samples); break;
        case ImageFormat::Jpeg: error = ReadJpegRow(source, samples); break;
        case ImageFormat::Tiff: error = ReadTiffRow(source, samples); break;
        case ImageFormat::Drawn: error = ReadDrawnRow(source, samples); break;
        case ImageFormat::Unknown: error = "no page"; break;
    }
    if (!error.empty()) {
        // A failed row ends the whole source, not just its page: the next NextPage reports no more
        // pages.
        source.finished = true;
        // Here the current page is already counted, so its number is pages itself, and page 1
        // stays unnumbered.
        if (source.pages > 1) error = "page " + std::to_string(source.pages) + ": " + error;
        return Named(source, error);
    }
    ++source.rowsRead;
    return {};
}

// Run by each opener before it starts and by the destructor, so a source can be reused and an
// early return needs no cleanup. A second call does no harm, as the file pointer is null by then.
void CloseImageSource(ImageSource& source) {
    source.png.reset();
    source.pnm.reset();
    source.jpeg.reset();
    source.tiff.reset();
    source.drawn.reset();
    // Standard input belongs to the process and stays open; only a file opened here is closed.
    if (source.file != nullptr && source.file != stdin) std::fclose(source.file);
    source.file = nullptr;
    source.format = ImageFormat::Unknown;
    source.pages = 0;
    source.rowsRead = 0;
    source.finished = false;
    source.page = PageHeader{};
    source.iccProfile.clear();
    source.profileProblem.clear();
}

}  // namespace bandjet::images
