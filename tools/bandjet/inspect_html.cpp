/*
 * Carries a single error string through opening, writing and committing the report: it stays empty
 * while all goes well, and the first failure skips the remaining steps and is printed once at the
 * end.
 */
#include "bandjet/inspect_html.h"

#include <cstdio>

#include "bandjet/output_file.h"
#include "report/html_report.h"

namespace bandjet::cli {

bool WriteHtmlFile(const std::string& path, const InspectSource& source, const decode::DecodeResult& facts,
                   const std::vector<uint8_t>& bytes, const decode::DecodeOptions& options,
                   const render::LevelCounts& levels, const render::SheetChoice& sheet) {
    print::OutputFile output;
    std::string error = print::OpenOutput(path, &output);
    if (error.empty()) {
        error = report::WriteHtmlReport(output.file, source, facts, bytes.data(), options, levels, sheet);
        if (error.empty()) {
            error = print::CommitOutput(&output);
        } else {
            // The path is put in front only of errors from writing the report; errors from opening
            // and committing are printed as those calls return them.
            error = path + ": " + error;
            print::DiscardOutput(&output);
        }
    }
    if (error.empty()) return true;
    std::fprintf(stderr, "bandjet inspect: %s\n", error.c_str());
    return false;
}

}  // namespace bandjet::cli
