/*
 * Turns the pages of an already checked stream into PNG pictures. The earlier check supplies each
 * page's byte range, size and planes, so its result must belong to the same bytes. For each
 * picture a row renderer and a sheet layout are made, the page's bytes are decoded again, and the
 * rows go through a callback into the PNG writer. The first picture that fails ends the run, and
 * nothing here removes the ones finished before it.
 */
#include "bandjet/inspect_png.h"

#include <cstdio>

#include "render/page_render.h"
#include "render/png_writer.h"

namespace bandjet::cli {

namespace {

// Builds the file name of one picture; `page` counts from 0, but names count from 1. For the
// second of several pages and plane "0-K", "out.png" becomes "out-2-0-K.png" and "p%d.png" becomes
// "p2-0-K.png".
std::string ImageName(const std::string& path, size_t page, bool severalPages, const std::string& plane) {
    if (path == "-") return path;
    std::string name = path;
    std::string suffix;
    const size_t marker = name.find("%d");
    if (marker != std::string::npos) {
        // This is a plain text replacement of the first %d, not a format, so other percent signs
        // in the path stay as they are.
        name.replace(marker, 2, std::to_string(page + 1));
    } else if (severalPages) {
        suffix = '-';
        suffix += std::to_string(page + 1);
    }
    if (!plane.empty()) {
        suffix += '-';
        suffix += plane;
    }
    if (suffix.empty()) return name;
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    // A dot counts as an extension only after the last slash: "out.d/page" has none, so its suffix
    // goes at the very end, as in "out.d/page-2".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return hasExtension ? name.substr(0, dot) + suffix + name.substr(dot) : name + suffix;
}

struct PngRows {
    render::PngRowWriter png;
};

// The context must be the PngRows that Write passes beside this function, since the cast is
// unchecked.
bool WriteRow(void* context, const uint8_t* pixels) {
    return render::WritePngRow(static_cast<PngRows*>(context)->png, pixels);
}

// One picture of a page, written as its rows are drawn.
bool Write(const uint8_t* bytes, size_t size, const decode::DecodeOptions& options, int64_t height,
           const render::RowRenderer& renderer, const render::SheetLayout& sheet, const std::string& name) {
    PngRows rows;
    // Each step runs only if the one before it succeeded, and a failure in any of them, finishing
    // included, leads to AbandonPng.
    bool ok = render::StartPng(rows.png, name, sheet.width, sheet.height, renderer.channels);
    decode::DecodeResult decoded;
    ok = ok && render::RenderSheetRows(bytes, size, options, height, renderer, sheet, {&rows, WriteRow}, &decoded);
    ok = ok && render::FinishPng(rows.png);
    if (ok) return true;
    render::AbandonPng(rows.png);
    std::fprintf(stderr, "bandjet inspect: %s: %s\n", name == "-" ? "standard output" : name.c_str(),
                 rows.png.error.c_str());
    return false;
}

}  // namespace

bool PagesFitImages(const decode::DecodeResult& result, const render::SheetChoice& sheet) {
    for (size_t n = 0; n < result.pages.size(); ++n) {
        const decode::DecodedPage& page = result.pages[n];
        const render::SheetLayout layout = render::ChooseSheet(sheet, page.widthPixels, page.height);
        // Both sides are widened before multiplying, because 70000 x 70000 is 4,900,000,000 and
        // does not fit 32 bits. A picture of exactly the limit passes.
        if (static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height) > render::kMaxRenderPixels) {
            std::fprintf(stderr, "bandjet inspect: page %zu is %d x %d pixels, more than the %llu an image may have\n",
                         n + 1, layout.width, layout.height, static_cast<unsigned long long>(render::kMaxRenderPixels));
            return false;
        }
    }
    return true;
}

bool WritePagePngs(const uint8_t* data, size_t size, const decode::DecodeResult& counted,
                   const decode::DecodeOptions& options, const std::string& path, bool planes,
                   const render::LevelCounts& levels, const render::SheetChoice& sheet) {
    const bool several = counted.pages.size() > 1;
    size_t images = 0;
    for (const auto& page : counted.pages) images += planes ? page.planes.size() : 1;
    // ImageName gives "-" back for every picture, so several would run together in one output.
    // Three pages of four planes each make 12 images with `planes`, else 3.
    if (path == "-" && images > 1) {
        std::fprintf(stderr, "bandjet inspect: %zu images cannot all go to standard output\n", images);
        return false;
    }
    // Every page is drawn alone, in the colour mode and bits the whole stream settled on.
    decode::DecodeOptions rebuild = options;
    rebuild.colorMode = counted.colorMode;
    rebuild.bitsPerPixel = counted.bitsPerPixel;
    for (size_t n = 0; n < counted.pages.size(); ++n) {
        const decode::DecodedPage& page = counted.pages[n];
        // An empty page is no failure, and it keeps its number: if page 2 of 3 is empty, the files
        // are "-1" and "-3".
        if (page.height == 0 || page.widthPixels == 0 || page.planes.empty()) {
            std::fprintf(stderr, "bandjet inspect: page %zu prints nothing; no image written\n", n + 1);
            continue;
        }
        const size_t end = page.endOffset < size ? page.endOffset : size;
        const uint8_t* bytes = data + page.offset;
        // The end is first cut to the data, so a page from 400 to 1200 in 1000 bytes gives 600.
        // The test keeps the unsigned subtraction from wrapping to a huge count when the page
        // starts at or after that end.
        const size_t count = end > page.offset ? end - page.offset : 0;
        rebuild.width = page.widthPixels;
        const render::SheetLayout layout = render::ChooseSheet(sheet, page.widthPixels, page.height);
        if (!planes) {
            if (!Write(bytes, count, rebuild, page.height, render::MakeRowRenderer(page, counted.colorMode, levels, -1),
                       layout, ImageName(path, n, several, ""))) {
                return false;
            }
            continue;
        }
        for (size_t p = 0; p < page.planes.size(); ++p) {
            // The plane number keeps K and k apart on file systems that ignore case.
            std::string plane = std::to_string(p) + "-" + decode::PlaneName(page.planes[p].letter);
            // A prime at the end of a plane name becomes 2 in the file name, so C' as plane 1
            // gives "1-C2". The string holds at least the number and the dash, so back() is valid.
            if (plane.back() == '\'') plane.back() = '2';
            if (!Write(bytes, count, rebuild, page.height,
                       render::MakeRowRenderer(page, counted.colorMode, levels, static_cast<int>(p)), layout,
                       ImageName(path, n, several, plane))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace bandjet::cli
