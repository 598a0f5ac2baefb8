// Whole images through the line job: every page is checked before the module is opened, then
// handed over row by row.
#include "whole_page_job.h"

#include <algorithm>
#include <string>

namespace bandjet::print::testing {

JobResult RunPrintJob(const JobOptions& options, const std::vector<Image>& pages, std::FILE* out,
                      JobRecord* record) {
    JobResult result;
    int32_t widest = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        result.error = CheckPageSize(options.mode, pages[p].width, pages[p].height, static_cast<int32_t>(p + 1));
        if (!result.error.empty()) return result;
        widest = std::max(widest, pages[p].width);
    }
    LineJob job;
    job.pageCount = static_cast<int32_t>(pages.size());
    std::string error = StartLineJob(job, options, widest, out, record);
    for (size_t p = 0; p < pages.size() && error.empty(); ++p) {
        const Image& page = pages[p];
        error = StartLinePage(job, page.width, page.height);
        for (int32_t y = 0; y < page.height && error.empty(); ++y) {
            error = SendImageRow(job, page.kind, PixelAt(page, 0, y));
        }
        if (error.empty()) error = EndLinePage(job);
    }
    EndLineJob(job);
    return job.result;
}

}  // namespace bandjet::print::testing
