// The job's "overrides": other print settings for some of its pages. What this printer changes
// per page is the colour mode and the quality, which select the page's print mode; the pages an
// override applies to are given by "pages" and, as every job holds one document, "document-numbers"
// has to include document 1.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace bandjet::printer_app {

// The override members the printer honours, as overrides-supported lists them.
inline constexpr const char* kOverrideMembers[] = {"document-numbers", "pages", "print-color-mode", "print-quality"};

struct PageSettings {
    pappl_color_mode_t colorMode = PAPPL_COLOR_MODE_AUTO;
    ipp_quality_t quality = IPP_QUALITY_NORMAL;
    bool operator==(const PageSettings&) const = default;
};

struct PageOverride {
    std::vector<std::pair<int, int>> pages;  // empty: every page
    bool hasColorMode = false;
    bool hasQuality = false;
    PageSettings settings;
};

// Pages first to last printed with the same settings.
struct PageRun {
    unsigned first = 1;
    unsigned last = 0;
    PageSettings settings;
};

// Reads the overrides that apply to the job's document; members the printer does not honour are
// named in *ignored (comma-separated), and an override for another document is left out.
std::vector<PageOverride> ReadOverrides(ipp_attribute_t* overrides, std::string* ignored);

// The settings of one page: the first override that names it, over the job's own.
PageSettings SettingsOfPage(const std::vector<PageOverride>& overrides, const PageSettings& job, unsigned page);

// Splits pages first to last of the document into runs of equal settings, in page order.
std::vector<PageRun> PlanPageRuns(const std::vector<PageOverride>& overrides, const PageSettings& job,
                                  unsigned first, unsigned last);

}  // namespace bandjet::printer_app
