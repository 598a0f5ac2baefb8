#include "report/html_report.h"

#include <vector>

#include "report/page_assets.h"
#include "report/png_data.h"

namespace bandjet::report {

namespace {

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

// Why a page can have no picture, or "" when it can be rendered.
std::string Unrenderable(const decode::DecodedPage& page) {
    if (page.height == 0 || page.widthPixels == 0 || page.planes.empty()) return "the page prints nothing";
    if (static_cast<uint64_t>(page.widthPixels) * static_cast<uint64_t>(page.height) > render::kMaxRenderPixels) {
        return "the page is too large to render";
    }
    return "";
}

// The page of `facts` rebuilt from its own bytes, with the colour mode and bits per pixel the
// whole stream showed; a page-mode strip is the whole stream.
std::string RebuildPage(const decode::DecodeResult& facts, size_t n, const uint8_t* stream,
                        const decode::DecodeOptions& options, decode::DecodeResult* rebuilt) {
    const decode::DecodedPage& page = facts.pages[n];
    decode::DecodeOptions own = options;
    own.reconstruct = true;
    if (facts.colorMode != 0) own.colorMode = facts.colorMode;
    own.bitsPerPixel = facts.bitsPerPixel;
    *rebuilt = decode::DecodeStream(stream + page.offset, page.endOffset - page.offset, own);
    if (rebuilt->pages.empty() || rebuilt->pages[0].height != page.height ||
        rebuilt->pages[0].widthPixels != page.widthPixels) {
        return "the page could not be rebuilt";
    }
    for (const auto& plane : rebuilt->pages[0].planes) {
        if (static_cast<int64_t>(plane.lines.size()) != page.height) return "the page could not be rebuilt";
    }
    return "";
}

// [{"composite": URL, "planes": [URL, ...]} or {"missing": reason}, ...], one page at a time.
bool WritePictures(std::FILE* out, const decode::DecodeResult& facts, const uint8_t* stream,
                   const decode::DecodeOptions& options, const render::LevelCounts& levels, std::string* error) {
    std::fputs("[", out);
    std::vector<uint8_t> png;
    for (size_t n = 0; n < facts.pages.size(); ++n) {
        std::fputs(n ? "," : "", out);
        decode::DecodeResult rebuilt;
        std::string missing = Unrenderable(facts.pages[n]);
        if (missing.empty()) missing = RebuildPage(facts, n, stream, options, &rebuilt);
        if (!missing.empty()) {
            std::fprintf(out, "{\"missing\":\"%s\"}", missing.c_str());
            continue;
        }
        const decode::DecodedPage& page = rebuilt.pages[0];
        if (!EncodePng(render::CompositePage(page, facts.colorMode, levels), &png, error)) return false;
        std::fprintf(out, "{\"composite\":\"%s\",\"planes\":[", PngDataUrl(png).c_str());
        for (size_t p = 0; p < page.planes.size(); ++p) {
            if (!EncodePng(render::PlaneImage(page, facts.colorMode, p, levels), &png, error)) return false;
            std::fprintf(out, "%s\"%s\"", p ? "," : "", PngDataUrl(png).c_str());
        }
        std::fputs("]}", out);
    }
    std::fputs("]", out);
    return true;
}

}  // namespace

bool WriteHtmlReport(std::FILE* out, const StreamSource& source, const decode::DecodeResult& facts,
                     const uint8_t* stream, const decode::DecodeOptions& options,
                     const render::LevelCounts& levels, std::string* error) {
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
    std::fputs(FactsJson(source, facts, FactsLayout::Compact, true).c_str(), out);
    std::fputs("</script>\n<script type=\"application/json\" id=\"pictures\">", out);
    if (!WritePictures(out, facts, stream, options, levels, error)) return false;
    std::fprintf(out, "</script>\n<script>\n%s</script>\n</body>\n</html>\n", kPageScript);
    if (std::ferror(out)) {
        if (error) *error = "write error";
        return false;
    }
    return true;
}

}  // namespace bandjet::report
