// Writing and reading the handed-plane file.
#include "cups/handed_planes.h"

#include <cstdio>
#include <memory>

namespace bandjet::cups {

// Stores a job's recorded planes in a file and loads them back. Both functions go through the
// pages in order, a text header first and then the raw planes in index order. No plane length is
// stored: the reader derives it as bytes per line times height, so a recorded plane must have
// exactly that size or everything after it is misread.
std::string WriteHandedPlanes(const print::JobRecord& record, int32_t modeIndex, const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return "cannot create " + path;
    std::fprintf(file.get(), "bandjet-planes %d %zu\n", modeIndex, record.pages.size());
    for (const print::HandedPage& page : record.pages) {
        std::fprintf(file.get(), "page %d %d", page.width, page.height);
        for (int p = 0; p < print::kMaxSourcePlanes; ++p) std::fprintf(file.get(), " %d", page.bytesPerLine[p]);
        std::fputc('\n', file.get());
        for (int p = 0; p < print::kMaxSourcePlanes; ++p) {
            if (!page.planes[p].empty()) std::fwrite(page.planes[p].data(), 1, page.planes[p].size(), file.get());
        }
    }
    return std::fflush(file.get()) == 0 ? "" : "cannot write " + path;
}

std::string ReadHandedPlanes(const std::string& path, print::JobRecord* record, int32_t* modeIndex) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return "cannot open " + path;
    size_t pages = 0;
    if (std::fscanf(file.get(), "bandjet-planes %d %zu\n", modeIndex, &pages) != 2) return path + " is no plane file";
    for (size_t n = 0; n < pages; ++n) {
        print::HandedPage page;
        int* b = page.bytesPerLine;
        // Seven conversions: width, height and five line sizes, which must match kMaxSourcePlanes.
        // The newline is taken by fgetc because a "\n" in the format would also swallow plane
        // bytes that look like white space.
        if (std::fscanf(file.get(), "page %d %d %d %d %d %d %d", &page.width, &page.height, &b[0], &b[1], &b[2], &b[3],
                        &b[4]) != 7 ||
            std::fgetc(file.get()) != '\n' || page.height < 0 || page.height > (1 << 20)) {
            return path + ": page " + std::to_string(n + 1) + " has no proper header";
        }
        for (int p = 0; p < print::kMaxSourcePlanes; ++p) {
            if (b[p] < 0 || b[p] > print::kMaxPlaneLineBytes) return path + ": bad bytes per line";
            // Both factors were checked above, which bounds the allocation; 180 bytes per line and
            // 100 rows read 18000 bytes, and an unused plane reads none.
            page.planes[p].resize(static_cast<size_t>(b[p]) * page.height);
            if (std::fread(page.planes[p].data(), 1, page.planes[p].size(), file.get()) != page.planes[p].size()) {
                return path + ": page " + std::to_string(n + 1) + " is cut short";
            }
        }
        // Pages are appended only when complete; after a later failure the earlier ones stay in
        // record.
        record->pages.push_back(std::move(page));
    }
    return {};
}

}  // namespace bandjet::cups
