// Decoding the job's own stream a page at a time and writing the rendered pages as one picture.
#include "print/preview.h"

#include <algorithm>
#include <cstring>

#include "decode/stream_decoder.h"
#include "print/progress_line.h"
#include "render/page_render.h"
#include "render/png_writer.h"

namespace bandjet::print {
namespace {

// White space is not used between pages; this many grey rows are. The count enters both the sheet
// height and the drawing loop in WritePreview, and the two must agree.
constexpr int kPageGap = 16;
constexpr uint8_t kGapGrey = 0xC0;

// State of the one picture being written. The single row buffer is refilled for each line, and
// written is what the padding loops compare with height to fill the sheet exactly.
struct Sheet {
    render::PngRowWriter png;
    std::vector<uint8_t> row;  // one RGB row of the sheet
    int32_t width = 0;
    int32_t height = 0;
    int32_t written = 0;
    ProgressLine progress;
};

// Every line of the sheet goes through here, gaps and padding too, so that written stays true. It
// counts the line before writing it, even if the write then fails.
bool PutRow(Sheet& sheet) {
    ++sheet.written;
    if (ProgressDue(sheet.progress, sheet.written)) {
        std::fprintf(sheet.progress.out, "\rbandjet: preview, line %d/%d ", sheet.written, sheet.height);
        std::fflush(sheet.progress.out);
    }
    return render::WritePngRow(sheet.png, sheet.row.data());
}

// Rows of a rendered page, cut to height rows (0: all of them) and padded with paper white.
bool PutPage(Sheet& sheet, const render::Image& page, int64_t height) {
    const int64_t rows = height > 0 ? height : page.height;
    // Wider pages are cut at the sheet's edge, and narrower ones keep the white already filled in
    // to their right.
    const int columns = std::min(page.width, sheet.width);
    for (int64_t y = 0; y < rows; ++y) {
        std::fill(sheet.row.begin(), sheet.row.end(), 0xFF);
        // Rows past the rendered page stay white, which lets a caller ask for more rows than the
        // image has.
        if (y < page.height) {
            const uint8_t* in = page.pixels.data() + static_cast<size_t>(y) * page.width * page.channels;
            uint8_t* out = sheet.row.data();
            // A page without three channels has its first channel copied to red, green and blue,
            // giving grey.
            for (int x = 0; x < columns; ++x) {
                for (int c = 0; c < 3; ++c) out[x * 3 + c] = in[x * page.channels + (page.channels == 3 ? c : 0)];
            }
        }
        if (!PutRow(sheet)) return false;
    }
    return true;
}

// Reads the half-open range from start to end, replacing the buffer's contents and moving the
// stream's position. A short read counts as failure.
bool ReadRange(std::FILE* stream, uint64_t start, uint64_t end, std::vector<uint8_t>& bytes) {
    bytes.resize(static_cast<size_t>(end - start));
    if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

std::string WritePreview(std::FILE* stream, const PrintMode& mode, bool pageMode,
                         const std::vector<PrintedPage>& pages, std::FILE* png, const std::string& name,
                         std::FILE* progress) {
    // Starts at 1 so that a job without pages still gives a sheet of valid width.
    int32_t widest = 1;
    for (const PrintedPage& page : pages) widest = std::max(widest, page.width);
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.streamBitsPerPixel;
    options.pageMode = pageMode;
    options.width = widest;
    // A plane's levels stop at its level count less one, which is full ink.
    render::LevelCounts levels;
    if (mode.colorMode != 5) {
        for (int p = 0; p < mode.sourcePlanes; ++p) levels.push_back(mode.planes[p].levelCount);
    }
    const uint64_t streamEnd = pages.empty() ? 0 : pages.back().streamEnd;

    Sheet sheet;
    sheet.width = widest;
    sheet.progress.out = progress;
    sheet.row.assign(static_cast<size_t>(widest) * 3, 0xFF);
    std::vector<uint8_t> bytes;
    std::string error;
    // On failure sets error and returns false, apart from ok, which tracks only the PNG writer.
    // The byte buffer is reused from call to call.
    auto decodeRange = [&](uint64_t start, uint64_t end, decode::DecodeResult& decoded) {
        if (!ReadRange(stream, start, end, bytes)) {
            error = "cannot read back the stream just written";
            return false;
        }
        decoded = decode::DecodeStream(bytes.data(), bytes.size(), options);
        if (decoded.error) {
            error = "the stream just written does not decode: " + decode::FormatError(*decoded.error);
            return false;
        }
        return true;
    };

    if (pageMode) {
        // The strip of a page-mode job is one page of the stream.
        decode::DecodeResult decoded;
        // Nothing has been started on the PNG yet, so this return needs no AbandonPng.
        if (!decodeRange(0, streamEnd, decoded)) return error;
        std::vector<render::Image> strips;
        int64_t height = 0;
        // All strips are rendered first, because StartPng needs the total height and here it comes
        // from the decoded pages.
        for (const decode::DecodedPage& page : decoded.pages) {
            strips.push_back(render::CompositePage(page, mode.colorMode, levels));
            height += strips.back().height;
        }
        sheet.height = static_cast<int32_t>(std::max<int64_t>(height, 1));
        bool ok = render::StartPng(sheet.png, png, sheet.width, sheet.height, 3);
        for (const render::Image& strip : strips) ok = ok && PutPage(sheet, strip, 0);
        while (ok && sheet.written < sheet.height) ok = PutPage(sheet, render::Image{}, 1);
        ok = ok && render::FinishPng(sheet.png);
        ClearProgress(sheet.progress);
        if (!ok) {
            render::AbandonPng(sheet.png);
            return name + ": " + sheet.png.error;
        }
        return {};
    }

    int64_t height = 0;
    // The gap is added before every page but the first: three pages of 100 rows make 300 + 2 * 16
    // = 332.
    for (size_t p = 0; p < pages.size(); ++p) height += pages[p].height + (p ? kPageGap : 0);
    sheet.height = static_cast<int32_t>(std::max<int64_t>(height, 1));
    // The height is known from the page records, so pages can be decoded one by one and only one
    // rendered page is held at a time.
    bool ok = render::StartPng(sheet.png, png, sheet.width, sheet.height, 3);
    for (size_t p = 0; ok && p < pages.size(); ++p) {
        if (p) {
            std::fill(sheet.row.begin(), sheet.row.end(), kGapGrey);
            for (int i = 0; ok && i < kPageGap; ++i) ok = PutRow(sheet);
        }
        decode::DecodeResult decoded;
        // A decoding failure leaves ok true and error filled, so the steps after the loop must
        // test both.
        if (!ok || !decodeRange(pages[p].streamStart, pages[p].streamEnd, decoded)) break;
        const render::Image page = decoded.pages.empty() ? render::Image{}
                                                         : render::CompositePage(decoded.pages[0], mode.colorMode, levels);
        // Passing the recorded height cuts or pads the rendering to the rows that the sheet height
        // reserved for this page.
        ok = PutPage(sheet, page, pages[p].height);
    }
    while (ok && error.empty() && sheet.written < sheet.height) ok = PutPage(sheet, render::Image{}, 1);
    if (ok && error.empty()) ok = render::FinishPng(sheet.png);
    ClearProgress(sheet.progress);
    // A decoding error is reported as it stands; a writer error gets the file name in front.
    if (!error.empty() || !ok) {
        render::AbandonPng(sheet.png);
        return error.empty() ? name + ": " + sheet.png.error : error;
    }
    return {};
}

}  // namespace bandjet::print
