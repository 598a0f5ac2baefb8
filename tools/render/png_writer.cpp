// PNG output through libpng's row interface.
#include "render/png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "render/page_render.h"

namespace bandjet::render {
namespace {

// libpng requires an error handler not to return. The message is stored first, then the jump lands
// in the setjmp of whichever Write function below is running, which returns false.
void RecordError(png_structp png, png_const_charp message) {
    auto* writer = static_cast<PngRowWriter*>(png_get_error_ptr(png));
    writer->error = message;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* writer = static_cast<PngRowWriter*>(png_get_io_ptr(png));
    writer->sink(writer->sinkContext, data, length);
}

// Given in place of null, for which libpng would install its own flush that takes the io pointer
// for a FILE.
void NoFlush(png_structp) {}

// Nothing with a destructor lives in these frames after setjmp.
bool WriteHeader(PngRowWriter* writer, int32_t width, int32_t height, const PngForm* form) {
    // Each function that calls libpng sets its own jump target, because jumping into a function
    // that has already returned is undefined.
    if (setjmp(png_jmpbuf(writer->png))) return false;
    if (writer->sink != nullptr) {
        png_set_write_fn(writer->png, writer, ToSink, NoFlush);
    } else {
        png_init_io(writer->png, writer->file);
    }
    if (form->fast) {
        png_set_compression_level(writer->png, kPngCompressionLevel);
        png_set_filter(writer->png, PNG_FILTER_TYPE_BASE, kPngFilter);
    }
    // A palette takes precedence over channels, and form->bits counts only with one; grey and RGB
    // are written at 8 bits.
    const int type = form->colours != nullptr ? PNG_COLOR_TYPE_PALETTE
                     : form->channels == 3    ? PNG_COLOR_TYPE_RGB
                                              : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(writer->png, writer->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 form->colours != nullptr ? form->bits : 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (form->colours != nullptr) {
        png_color colours[256];
        for (int i = 0; i < form->colourCount && i < 256; ++i) {
            // Entry i starts at byte 3 * i, so colour 2 is bytes 6, 7 and 8.
            colours[i] = png_color{form->colours[3 * i], form->colours[3 * i + 1], form->colours[3 * i + 2]};
        }
        png_set_PLTE(writer->png, writer->info, colours, form->colourCount);
    }
    png_write_info(writer->png, writer->info);
    return true;
}

bool WriteRow(PngRowWriter* writer, const uint8_t* row) {
    if (setjmp(png_jmpbuf(writer->png))) return false;
    png_write_row(writer->png, row);
    return true;
}

bool WriteEnd(PngRowWriter* writer) {
    if (setjmp(png_jmpbuf(writer->png))) return false;
    png_write_end(writer->png, nullptr);
    return true;
}

// Destroying the write struct frees the info struct with it. The pointers are cleared so that a
// second call, as when AbandonPng follows FinishPng, does nothing.
void Release(PngRowWriter& writer) {
    if (writer.png != nullptr) png_destroy_write_struct(&writer.png, &writer.info);
    writer.png = nullptr;
    writer.info = nullptr;
}

}  // namespace

bool StartPng(PngRowWriter& writer, const std::string& path, int32_t width, int32_t height, int channels) {
    // The path is what later tells FinishPng and AbandonPng whether the file is theirs to close
    // and remove.
    writer.path = path;
    // Checked before fopen, so a picture without pixels neither creates a file nor empties an
    // existing one.
    if (width <= 0 || height <= 0) {
        writer.error = "the image has no pixels";
        return false;
    }
    std::FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        writer.error = std::strerror(errno);
        return false;
    }
    const bool started = StartPng(writer, file, width, height, channels);
    // Start may have abandoned the picture already; the file pointer is null by then, so it is not
    // closed twice.
    if (!started) AbandonPng(writer);
    return started;
}

namespace {

bool Start(PngRowWriter& writer, int32_t width, int32_t height, const PngForm& form) {
    if (width <= 0 || height <= 0) {
        writer.error = "the image has no pixels";
        return false;
    }
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, RecordError, IgnoreWarning);
    if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
    // In a fresh writer info is also null when the write struct could not be made, so one test
    // covers both failures.
    if (writer.info == nullptr) {
        writer.error = "out of memory";
        AbandonPng(writer);
        return false;
    }
    writer.rowsLeft = height;
    if (!WriteHeader(&writer, width, height, &form)) {
        AbandonPng(writer);
        return false;
    }
    return true;
}

}  // namespace

// Leaves the path as it is: empty for a file the caller opened, which keeps that file from being
// closed or removed here.
bool StartPng(PngRowWriter& writer, std::FILE* file, int32_t width, int32_t height, int channels) {
    writer.file = file;
    PngForm form;
    form.channels = channels;
    return Start(writer, width, height, form);
}

bool StartPng(PngRowWriter& writer, PngBytesSink sink, void* context, int32_t width, int32_t height,
              const PngForm& form) {
    writer.sink = sink;
    writer.sinkContext = context;
    return Start(writer, width, height, form);
}

bool WritePngRow(PngRowWriter& writer, const uint8_t* row) {
    if (writer.rowsLeft <= 0) {
        writer.error = "more rows than the picture has";
        return false;
    }
    // The row is spent even if writing it fails, so a failed row cannot be tried again.
    --writer.rowsLeft;
    return WriteRow(&writer, row);
}

bool FinishPng(PngRowWriter& writer) {
    // Returns with the libpng structs and the file still held; the caller has to go on to
    // AbandonPng, as WritePng does.
    if (writer.rowsLeft != 0) {
        writer.error = "the picture was ended before its last row";
        return false;
    }
    const bool ended = WriteEnd(&writer);
    Release(writer);
    if (writer.sink != nullptr) return ended;
    std::FILE* file = writer.file;
    // Cleared before closing, so that an AbandonPng after a failure here does not touch the file
    // again.
    writer.file = nullptr;
    const bool flushed = std::fflush(file) == 0;
    // Kept now because fclose may overwrite errno before the message is made.
    const int flushError = errno;
    const bool owned = !writer.path.empty() && writer.path != "-";
    // Standard output and a caller's file are flushed but stay open.
    const bool closed = !owned || std::fclose(file) == 0;
    // When libpng itself failed, its own message is kept. Otherwise the flush error comes first,
    // and errno from fclose is used only if the flush succeeded.
    if (ended && (!flushed || !closed)) writer.error = std::strerror(flushed ? errno : flushError);
    if (!ended || !flushed || !closed) {
        // A file opened here is removed on failure, so no partial picture is left under its name.
        if (owned) std::remove(writer.path.c_str());
        return false;
    }
    return true;
}

void AbandonPng(PngRowWriter& writer) {
    Release(writer);
    if (writer.file != nullptr && !writer.path.empty() && writer.path != "-") {
        std::fclose(writer.file);
        std::remove(writer.path.c_str());
    }
    writer.file = nullptr;
}

std::string WritePng(const Image& image, const std::string& path) {
    PngRowWriter writer;
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
    bool ok = StartPng(writer, path, image.width, image.height, image.channels);
    for (int y = 0; ok && y < image.height; ++y) ok = WritePngRow(writer, image.pixels.data() + rowBytes * static_cast<size_t>(y));
    if (ok) ok = FinishPng(writer);
    if (ok) return {};
    AbandonPng(writer);
    // An empty string means success to the caller, so a failure without a message gets a general
    // one.
    return writer.error.empty() ? "the image could not be written" : writer.error;
}

}  // namespace bandjet::render
