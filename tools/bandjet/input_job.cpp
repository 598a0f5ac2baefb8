// Pages straight from their sources into the line job.
#include "bandjet/input_job.h"

#include <algorithm>
#include <chrono>

#include "decode/memory_budget.h"
#include "images/image_source.h"
#include "images/scaled_rows.h"
#include "print/colour_profiles.h"
#include "print/elapsed_seconds.h"

namespace bandjet::print {

// The line job sits below the decoder's folder and so writes the default budget out.
static_assert(kDefaultJobMemoryBudget == decode::kDefaultMemoryBudget);
namespace {

using Clock = std::chrono::steady_clock;

images::PictureSize TargetSize(const PageSizing& sizing, const images::PageHeader& page) {
    if (sizing.size) return sizing.size(page);
    return {page.width, page.height, false, ""};
}

std::string PageProblem(const JobOptions& options, const PageSizing& sizing, int32_t width, int64_t height,
                        int32_t number) {
    if (sizing.problem) return sizing.problem(width, height, number);
    return CheckPageSize(options.mode, width, height, number);
}

std::string OpenInput(const PageSizing& sizing, images::ImageSource& source, const std::string& input,
                      const volatile std::sig_atomic_t* stop) {
    if (sizing.open) return sizing.open(source, input);
    return images::OpenImageSource(source, input, stop);
}

}  // namespace

std::string CheckInputs(const JobOptions& options, const std::vector<std::string>& inputs, const PageSizing& sizing,
                        int32_t* jobWidth) {
    *jobWidth = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Standard input cannot be read twice: its first page is checked when it is printed.
        if (inputs[i] == "-") continue;
        images::ImageSource source;
        source.maxMemory = options.maxMemory;
        bool more = false;
        std::string error = OpenInput(sizing, source, inputs[i], nullptr);
        if (error.empty()) error = images::NextPage(source, &more);
        if (error.empty() && !more) error = inputs[i] + ": no image";
        if (!error.empty()) return error;
        const images::PictureSize size = TargetSize(sizing, source.page);
        error = PageProblem(options, sizing, size.width, size.height, 1);
        if (!error.empty()) return inputs[i] + ": " + error;
        *jobWidth = std::max(*jobWidth, size.width);
    }
    return {};
}

std::string RunInputJob(const JobOptions& options, const std::vector<std::string>& inputs, const PageSizing& sizing,
                        int32_t jobWidth, std::FILE* out, InputJob* run) {
    LineJob job;
    std::string error;
    bool started = false;
    std::vector<uint16_t> row;
    for (size_t i = 0; i < inputs.size() && error.empty(); ++i) {
        images::ImageSource source;
        source.maxMemory = options.maxMemory;
        source.readAhead = options.threads > 1;  // the reader's own thread is one of the job's
        auto mark = Clock::now();
        error = OpenInput(sizing, source, inputs[i], options.stop);
        bool more = false;
        if (error.empty()) error = images::NextPage(source, &more);
        if (error.empty() && !more) error = source.name + ": no image";
        run->readSeconds += ElapsedSeconds(mark);
        while (error.empty() && more) {
            // Messages count the pages of the input they name. The size is checked before the
            // scaler is made for it.
            const int32_t number = source.pages;
            const images::PictureSize size = TargetSize(sizing, source.page);
            error = PageProblem(options, sizing, size.width, size.height, number);
            if (!error.empty()) {
                error = source.name + ": " + error;
                break;
            }
            if (options.colour != nullptr) {
                const PageColour colour =
                    StartPageColour(*options.colour, source.page.kind, source.iccProfile, source.profileProblem);
                const std::string where = source.name + " page " + std::to_string(number) + ": ";
                run->colourNotes.push_back(where + colour.note);
                if (!colour.warning.empty()) run->colourWarnings.push_back(where + colour.warning);
            }
            images::RowScaler scaler =
                images::MakeRowScaler(source.page, size.width, static_cast<int32_t>(size.height), size.smooth);
            if (!started) {
                // The job starts with its first page, whose width it takes when no other was known
                // (standard input is not read ahead).
                started = true;
                if (jobWidth == 0) jobWidth = scaler.width;
                error = StartLineJob(job, options, jobWidth, out, nullptr);
                if (!error.empty()) break;
            }
            error = CheckPageModeWidth(options, jobWidth, scaler.width, number);
            if (!error.empty()) {
                error = source.name + ": " + error;
                break;
            }
            PrintedPage page{scaler.width, scaler.height, static_cast<uint64_t>(job.result.bytes), 0, source.name,
                             number, size.reason};
            error = StartLinePage(job, scaler.width, scaler.height);
            row.resize(static_cast<size_t>(scaler.width) * scaler.channels);
            double reading = 0;
            mark = Clock::now();
            for (int32_t y = 0; y < scaler.height && error.empty(); ++y) {
                const auto before = Clock::now();
                error = images::NextScaledRow(scaler, source, row.data());
                reading += ElapsedSeconds(before);
                if (error.empty()) error = SendImageRow(job, source.page.kind, row.data());
            }
            if (error.empty()) error = EndLinePage(job);
            run->printSeconds += ElapsedSeconds(mark) - reading;
            run->readSeconds += reading;
            page.streamEnd = static_cast<uint64_t>(job.result.bytes);
            if (error.empty()) run->pages.push_back(page);
            mark = Clock::now();
            if (error.empty()) error = images::NextPage(source, &more);
            run->readSeconds += ElapsedSeconds(mark);
        }
    }
    // A failure of an input or a stop leaves the open page unfinished: the job is told first, so
    // ending it sends nothing more of that page.
    if (!error.empty() && job.result.error.empty()) job.result.error = error;
    const auto ending = Clock::now();
    const std::string ended = EndLineJob(job);
    if (error.empty()) error = ended;
    run->printSeconds += ElapsedSeconds(ending);
    run->result = job.result;
    run->result.error = error;
    return error;
}

}  // namespace bandjet::print
