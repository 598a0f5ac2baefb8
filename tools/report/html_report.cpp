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

// Why a page has no picture, or "" when it can be rendered.
std::string Unrenderable(const decode::DecodedPage& page) {
    if (page.height == 0 || page.widthPixels == 0 || page.planes.empty()) return "the page prints nothing";
    if (static_cast<uint64_t>(page.widthPixels) * static_cast<uint64_t>(page.height) > render::kMaxRenderPixels) {
        return "the page is too large to render";
    }
    for (const auto& plane : page.planes) {
        if (static_cast<int64_t>(plane.lines.size()) != page.height) return "the page was not rebuilt";
    }
    return "";
}

// {"composite": URL, "planes": [URL, ...]} or {"missing": reason}, one page at a time so only
// one page's pictures are held at once.
bool WritePictures(std::FILE* out, const decode::DecodeResult& pages, const render::LevelCounts& levels,
                   std::string* error) {
    std::fputs("[", out);
    std::vector<uint8_t> png;
    for (size_t n = 0; n < pages.pages.size(); ++n) {
        const decode::DecodedPage& page = pages.pages[n];
        std::fputs(n ? "," : "", out);
        const std::string missing = Unrenderable(page);
        if (!missing.empty()) {
            std::fprintf(out, "{\"missing\":\"%s\"}", missing.c_str());
            continue;
        }
        if (!EncodePng(render::CompositePage(page, pages.colorMode, levels), &png, error)) return false;
        std::fprintf(out, "{\"composite\":\"%s\",\"planes\":[", PngDataUrl(png).c_str());
        for (size_t p = 0; p < page.planes.size(); ++p) {
            if (!EncodePng(render::PlaneImage(page, pages.colorMode, p, levels), &png, error)) return false;
            std::fprintf(out, "%s\"%s\"", p ? "," : "", PngDataUrl(png).c_str());
        }
        std::fputs("]}", out);
    }
    std::fputs("]", out);
    return true;
}

}  // namespace

bool WriteHtmlReport(std::FILE* out, const StreamSource& source, const decode::DecodeResult& facts,
                     const decode::DecodeResult& pages, const render::LevelCounts& levels, std::string* error) {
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
    if (!WritePictures(out, pages, levels, error)) return false;
    std::fprintf(out, "</script>\n<script>\n%s</script>\n</body>\n</html>\n", kPageScript);
    if (std::ferror(out)) {
        if (error) *error = "write error";
        return false;
    }
    return true;
}

}  // namespace bandjet::report
