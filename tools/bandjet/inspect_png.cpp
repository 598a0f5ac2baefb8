#include "bandjet/inspect_png.h"

#include <cstdio>

#include "render/page_render.h"

namespace bandjet::cli {

namespace {

std::string ImageName(const std::string& path, size_t page, bool severalPages, const std::string& plane) {
    if (path == "-") return path;
    std::string name = path;
    std::string suffix;
    const size_t marker = name.find("%d");
    if (marker != std::string::npos) {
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
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return hasExtension ? name.substr(0, dot) + suffix + name.substr(dot) : name + suffix;
}

bool Write(const render::Image& image, const std::string& name) {
    std::string error;
    if (render::WritePng(image, name, &error)) return true;
    std::fprintf(stderr, "bandjet inspect: %s: %s\n", name == "-" ? "standard output" : name.c_str(),
                 error.c_str());
    return false;
}

}  // namespace

bool PagesFitImages(const decode::DecodeResult& result) {
    for (size_t n = 0; n < result.pages.size(); ++n) {
        const decode::DecodedPage& page = result.pages[n];
        if (static_cast<uint64_t>(page.widthPixels) * static_cast<uint64_t>(page.height) > render::kMaxRenderPixels) {
            std::fprintf(stderr, "bandjet inspect: page %zu is %d x %lld pixels, more than the %llu an image may have\n",
                         n + 1, page.widthPixels, static_cast<long long>(page.height),
                         static_cast<unsigned long long>(render::kMaxRenderPixels));
            return false;
        }
    }
    return true;
}

bool WritePagePngs(const uint8_t* data, size_t size, const decode::DecodeResult& counted,
                   const decode::DecodeOptions& options, const std::string& path, bool planes,
                   const render::LevelCounts& levels) {
    const bool several = counted.pages.size() > 1;
    size_t images = 0;
    for (const auto& page : counted.pages) images += planes ? page.planes.size() : 1;
    if (path == "-" && images > 1) {
        std::fprintf(stderr, "bandjet inspect: %zu images cannot all go to standard output\n", images);
        return false;
    }
    // Every page is rebuilt alone, in the colour mode and bits the whole stream settled on.
    decode::DecodeOptions rebuild = options;
    rebuild.reconstruct = true;
    rebuild.colorMode = counted.colorMode;
    rebuild.bitsPerPixel = counted.bitsPerPixel;
    for (size_t n = 0; n < counted.pages.size(); ++n) {
        const decode::DecodedPage& counts = counted.pages[n];
        const size_t end = counts.endOffset < size ? counts.endOffset : size;
        const decode::DecodeResult one =
            decode::DecodeStream(data + counts.offset, end > counts.offset ? end - counts.offset : 0, rebuild);
        if (one.pages.empty()) {
            std::fprintf(stderr, "bandjet inspect: page %zu was not rebuilt; no image written\n", n + 1);
            continue;
        }
        const decode::DecodedPage& page = one.pages[0];
        if (page.height == 0 || page.widthPixels == 0 || page.planes.empty()) {
            std::fprintf(stderr, "bandjet inspect: page %zu prints nothing; no image written\n", n + 1);
            continue;
        }
        if (static_cast<int64_t>(page.planes[0].lines.size()) != page.height) {
            std::fprintf(stderr, "bandjet inspect: page %zu was not rebuilt; no image written\n", n + 1);
            continue;
        }
        if (!planes) {
            if (!Write(render::CompositePage(page, one.colorMode, levels), ImageName(path, n, several, ""))) {
                return false;
            }
            continue;
        }
        for (size_t p = 0; p < page.planes.size(); ++p) {
            // The plane number keeps K and k apart on file systems that ignore case.
            std::string plane = std::to_string(p) + "-" + decode::PlaneName(page.planes[p].letter);
            if (plane.back() == '\'') plane.back() = '2';
            if (!Write(render::PlaneImage(page, one.colorMode, p, levels), ImageName(path, n, several, plane))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace bandjet::cli
