// Reading the overrides collection and planning the runs of pages.
#include "printer_app/page_overrides.h"

#include <cstring>

namespace bandjet::printer_app {
namespace {

// The match is exact and case-sensitive. Whatever is not in this list, "auto" included, returns
// false, and ReadOverrides then stores the colour mode.
bool MonochromeKeyword(const char* value) {
    static constexpr const char* kMonochrome[] = {"monochrome", "auto-monochrome", "process-monochrome", "bi-level",
                                                  "process-bi-level"};
    for (const char* keyword : kMonochrome) {
        if (std::strcmp(value, keyword) == 0) return true;
    }
    return false;
}

// Both ends of a range are included, so 2-4 covers 2, 3 and 4. An empty list covers everything,
// which is how an override without "pages" reaches the whole document.
bool Covers(const std::vector<std::pair<int, int>>& ranges, unsigned page) {
    if (ranges.empty()) return true;
    for (const auto& [low, high] : ranges) {
        if (static_cast<int>(page) >= low && static_cast<int>(page) <= high) return true;
    }
    return false;
}

// The text builds up over all overrides of the job, so a member that several of them carry is
// named once. The pointer must not be null.
void NoteIgnored(std::string* ignored, const char* name) {
    if (ignored->find(name) != std::string::npos) return;
    if (!ignored->empty()) *ignored += ", ";
    *ignored += name;
}

}  // namespace

// A null attribute, or one that holds no collections, gives an empty list, and every page then
// keeps the job's settings. The order of the collections is kept, because SettingsOfPage lets the
// first match win.
std::vector<PageOverride> ReadOverrides(ipp_attribute_t* overrides, std::string* ignored) {
    std::vector<PageOverride> read;
    const int count = overrides != nullptr && ippGetValueTag(overrides) == IPP_TAG_BEGIN_COLLECTION
                          ? ippGetCount(overrides)
                          : 0;
    for (int i = 0; i < count; ++i) {
        ipp_t* collection = ippGetCollection(overrides, i);
        PageOverride entry;
        bool forThisDocument = true;
        for (ipp_attribute_t* member = ippFirstAttribute(collection); member != nullptr;
             member = ippNextAttribute(collection)) {
            const char* name = ippGetName(member);
            if (name == nullptr) continue;
            // A single number may arrive as an integer instead of a range; both are read, and
            // integer 5 becomes the range 5-5.
            const bool ranges = ippGetValueTag(member) == IPP_TAG_RANGE || ippGetValueTag(member) == IPP_TAG_INTEGER;
            if (std::strcmp(name, "pages") == 0 && ranges) {
                for (int v = 0; v < ippGetCount(member); ++v) {
                    int high = 0;
                    const int low = ippGetValueTag(member) == IPP_TAG_RANGE ? ippGetRange(member, v, &high)
                                                                            : (high = ippGetInteger(member, v));
                    // Page numbers start at 1, so ranges such as 0-3 or 7-4 are dropped whole, not
                    // trimmed.
                    if (low >= 1 && high >= low) entry.pages.emplace_back(low, high);
                }
            } else if (std::strcmp(name, "document-numbers") == 0 && ranges) {
                std::vector<std::pair<int, int>> documents;
                for (int v = 0; v < ippGetCount(member); ++v) {
                    int high = 0;
                    const int low = ippGetValueTag(member) == IPP_TAG_RANGE ? ippGetRange(member, v, &high)
                                                                            : (high = ippGetInteger(member, v));
                    documents.emplace_back(low, high);
                }
                // The job's one document counts as number 1: 1-4 keeps the override, while 2-3
                // makes it be left out below.
                forThisDocument = Covers(documents, 1);
            } else if (std::strcmp(name, "print-color-mode") == 0 && ippGetValueTag(member) == IPP_TAG_KEYWORD) {
                const char* value = ippGetString(member, 0, nullptr);
                entry.hasColorMode = value != nullptr;
                entry.settings.colorMode = value != nullptr && MonochromeKeyword(value) ? PAPPL_COLOR_MODE_MONOCHROME
                                                                                         : PAPPL_COLOR_MODE_COLOR;
            } else if (std::strcmp(name, "print-quality") == 0 && ippGetValueTag(member) == IPP_TAG_ENUM) {
                const int value = ippGetInteger(member, 0);
                // A value outside draft to high leaves the flag false, and SettingsOfPage then
                // does not read the number stored on the next line.
                entry.hasQuality = value >= IPP_QUALITY_DRAFT && value <= IPP_QUALITY_HIGH;
                entry.settings.quality = static_cast<ipp_quality_t>(value);
            } else {
                // A member with a known name but an unexpected value type also ends up here and is
                // reported as ignored.
                NoteIgnored(ignored, name);
            }
        }
        // An override whose page list came out empty names no page.
        const bool hadPages = ippFindAttribute(collection, "pages", IPP_TAG_ZERO) != nullptr;
        // Without the page check, an override whose only range was 0-3 would be left with an empty
        // list, which Covers takes as every page. One that changes neither setting is dropped too,
        // since as the first match it would hide a later override for the same pages.
        if (forThisDocument && (!hadPages || !entry.pages.empty()) && (entry.hasColorMode || entry.hasQuality)) {
            read.push_back(entry);
        }
    }
    return read;
}

// Overrides are not combined. If the first sets high quality for 1-3 and the second monochrome for
// page 2, page 2 gets high quality with the job's own colour mode.
PageSettings SettingsOfPage(const std::vector<PageOverride>& overrides, const PageSettings& job, unsigned page) {
    PageSettings settings = job;
    for (const PageOverride& entry : overrides) {
        if (!Covers(entry.pages, page)) continue;
        if (entry.hasColorMode) settings.colorMode = entry.settings.colorMode;
        if (entry.hasQuality) settings.quality = entry.settings.quality;
        return settings;
    }
    return settings;
}

// With an override for pages 2-3 only, pages 1 to 5 become the runs 1-1, 2-3 and 4-5. The first
// and last runs stay apart despite equal settings, because only neighbouring pages are joined. If
// first is greater than last, the result is empty.
std::vector<PageRun> PlanPageRuns(const std::vector<PageOverride>& overrides, const PageSettings& job,
                                  unsigned first, unsigned last) {
    std::vector<PageRun> runs;
    for (unsigned page = first; page <= last; ++page) {
        const PageSettings settings = SettingsOfPage(overrides, job, page);
        if (!runs.empty() && runs.back().settings == settings) {
            runs.back().last = page;
        } else {
            runs.push_back({page, page, settings});
        }
    }
    return runs;
}

}  // namespace bandjet::printer_app
