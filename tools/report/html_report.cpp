/*
 * Writes one HTML page in a single pass: a head with the style, the facts as JSON, the pictures as
 * JSON, then the script. For each page a sheet is chosen and the page's own bytes are tried alone
 * before a picture is started, so a page that cannot be drawn becomes a reason instead. One
 * PagePicture serves the composite and then each plane; the PNG writer calls DrawPage with it as
 * context. Output goes straight to the file, so an error returned midway leaves an incomplete page
 * behind.
 */
#include "report/html_report.h"

#include <vector>

#include "report/page_assets.h"
#include "report/png_data.h"

namespace bandjet::report {

namespace {

// Builds a new string character by character, so the & of an entity just added is not escaped
// again: A<B becomes A&lt;B. Bytes above ASCII pass through, as the page declares UTF-8.
std::string HtmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// Why a page can have no picture on this sheet, or "" when it can be rendered.
std::string Unrenderable(const decode::DecodedPage& page, const render::SheetLayout& sheet) {
    if (page.height == 0 || page.widthPixels == 0 || page.planes.empty()) return "the page prints nothing";
    // Both sides are widened before multiplying: a sheet of 70000 x 70000 has 4,900,000,000
    // pixels, more than 32 bits hold.
    if (static_cast<uint64_t>(sheet.width) * static_cast<uint64_t>(sheet.height) > render::kMaxRenderPixels) {
        return "the page is too large to render";
    }
    return "";
}

// How one page is decoded and drawn, as often as its picture asks.
struct PagePicture {
    // Points into the caller's stream, which must outlive each drawing.
    const uint8_t* bytes;
    size_t size;
    decode::DecodeOptions options;
    int64_t height;
    render::RowRenderer renderer;
    render::SheetLayout sheet;
};

// Decodes the page afresh on each call. As each PNG is drawn twice, a page with four planes has
// five pictures and is decoded ten times here.
bool DrawPage(const void* context, render::RowSink sink) {
    const auto& page = *static_cast<const PagePicture*>(context);
    decode::DecodeResult decoded;
    return render::RenderSheetRows(page.bytes, page.size, page.options, page.height, page.renderer, page.sheet, sink,
                                   &decoded);
}

// Whether the page's own bytes, with the colour mode and bits per pixel the whole stream showed,
// make the page the facts describe; a page-mode strip is the whole stream.
bool Rebuilds(const decode::DecodedPage& page, const uint8_t* stream, const decode::DecodeOptions& own) {
    // Works on a copy so that the options used for drawing keep their reconstruct setting. Only
    // the first page found is compared, by height, width and number of planes.
    decode::DecodeOptions counting = own;
    counting.reconstruct = false;
    const decode::DecodeResult alone = decode::DecodeStream(stream + page.offset, page.endOffset - page.offset, counting);
    return !alone.pages.empty() && alone.pages[0].height == page.height && alone.pages[0].widthPixels == page.widthPixels &&
           alone.pages[0].planes.size() == page.planes.size();
}

// [{"width": W, "height": H, "composite": URL, "planes": [URL, ...]} or {"missing": reason}, ...],
// one page at a time; width and height are there when the page is drawn on its sheet.
std::string WritePictures(std::FILE* out, const decode::DecodeResult& facts, const uint8_t* stream,
                          const decode::DecodeOptions& options, const render::LevelCounts& levels,
                          const render::SheetChoice& choice) {
    std::fputs("[", out);
    for (size_t n = 0; n < facts.pages.size(); ++n) {
        std::fputs(n ? "," : "", out);
        const decode::DecodedPage& page = facts.pages[n];
        const render::SheetLayout sheet = render::ChooseSheet(choice, page.widthPixels, page.height);
        // A fresh copy for each page, so the width set below for one page does not reach the next.
        // A colour mode of 0 in the facts leaves the caller's setting in place.
        decode::DecodeOptions own = options;
        if (facts.colorMode != 0) own.colorMode = facts.colorMode;
        own.bitsPerPixel = facts.bitsPerPixel;
        std::string missing = Unrenderable(page, sheet);
        if (missing.empty() && !Rebuilds(page, stream, own)) missing = "the page could not be rebuilt";
        if (!missing.empty()) {
            // The reason goes in unescaped, which holds because each one is a fixed text without
            // quotes, backslashes or angle brackets.
            std::fprintf(out, "{\"missing\":\"%s\"}", missing.c_str());
            continue;
        }
        own.width = page.widthPixels;
        PagePicture picture{stream + page.offset, page.endOffset - page.offset, own, page.height,
                            render::MakeRowRenderer(page, facts.colorMode, levels, -1), sheet};
        // Whichever of the two writes comes first must open the object: the size when there is a
        // layout, the composite key otherwise.
        if (choice.layOut != nullptr) std::fprintf(out, "{\"width\":%d,\"height\":%d,", sheet.width, sheet.height);
        std::fputs(choice.layOut != nullptr ? "\"composite\":\"" : "{\"composite\":\"", out);
        if (std::string error = report::WritePngDataUrl(out, {sheet.width, sheet.height, 3, &picture, DrawPage});
            !error.empty()) {
            return error;
        }
        std::fputs("\",\"planes\":[", out);
        for (size_t p = 0; p < page.planes.size(); ++p) {
            // The context keeps its address; only the renderer changes, from the whole page (-1)
            // to plane p, drawn with one channel.
            picture.renderer = render::MakeRowRenderer(page, facts.colorMode, levels, static_cast<int>(p));
            std::fputs(p ? ",\"" : "\"", out);
            if (std::string error = report::WritePngDataUrl(out, {sheet.width, sheet.height, 1, &picture, DrawPage});
                !error.empty()) {
                return error;
            }
            std::fputs("\"", out);
        }
        std::fputs("]}", out);
    }
    std::fputs("]", out);
    return {};
}

}  // namespace

std::string WriteHtmlReport(std::FILE* out, const StreamSource& source, const decode::DecodeResult& facts,
                            const uint8_t* stream, const decode::DecodeOptions& options,
                            const render::LevelCounts& levels, const render::SheetChoice& sheet) {
    // Nothing may be fetched: the policy allows the page's own script and style and data URLs.
    std::fprintf(out,
                 "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                 "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                 "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                 "<title>%s - bandjet inspect</title>\n<style>\n%s</style>\n</head>\n<body>\n"
                 "<noscript>This report is drawn by its script; allow JavaScript to see it.</noscript>\n"
                 "<script type=\"application/json\" id=\"facts\">",
                 HtmlText(source.name).c_str(), kPageStyle);
    // The compact layout is required here, as it escapes <, > and &: a file name holding </script>
    // cannot end the element. HTML entities would not do, since a script element's text is not
    // decoded.
    std::fputs(FactsJson(source, facts, FactsLayout::Compact, true).c_str(), out);
    std::fputs("</script>\n<script type=\"application/json\" id=\"pictures\">", out);
    if (std::string error = WritePictures(out, facts, stream, options, levels, sheet); !error.empty()) return error;
    std::fprintf(out, "</script>\n<script>\n%s</script>\n</body>\n</html>\n", kPageScript);
    // The stream's error flag stays set once a write fails, so this one test stands for the
    // unchecked writes above.
    return std::ferror(out) ? "write error" : "";
}

}  // namespace bandjet::report
