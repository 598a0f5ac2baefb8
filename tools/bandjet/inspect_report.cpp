/*
 * Prints a decoded stream as text or as JSON. The summary runs from a line about the whole stream,
 * through a block for each page, to a closing verdict, while the dump gives the commands in their
 * stored order. The printers only read the finished result, so they can be called in any order. A
 * result that stopped at an error is still printed with the pages and commands it holds, and the
 * error decides only the last line. The JSON text is built by the report code as one string and
 * just written out here.
 */
#include "bandjet/inspect_report.h"

#include <cinttypes>

#include "bandjet/command_line.h"
#include "print/colour_modes.h"
#include "print/print_mode.h"
#include "report/stream_facts.h"

namespace bandjet::cli {

namespace {

using decode::Command;
using decode::CommandKind;
using decode::DecodeResult;
using decode::DecodedPage;

// Indexed by plane-set number, 1 to 4; entry 0 only fills the place, as PrintPage starts its loop
// at 1.
const char* kPlaneSetNames[5] = {"", "K", "k", "K k", "all planes"};

std::string ModeText(const DecodeResult& result) {
    // 0 means that no colour mode is known, so it returns before a name is looked up.
    if (result.colorMode == 0) return "colour mode unknown (no plane-set command)";
    std::string text = print::ColourModeText(result.colorMode);
    // The ambiguous flag is tested first, so a mode that is both ambiguous and inferred gets only
    // the "assumed" note. With neither flag the name stands alone.
    if (result.colorModeAmbiguous) {
        text += " (assumed: the stream shows only K/k plane sets; --mode says which)";
    } else if (result.colorModeInferred) {
        text += " (from the plane sets)";
    }
    return text;
}

// An empty whole gives 0.0 instead of a division by zero. The parts become doubles before
// dividing, since 250 / 1000 in integers would be 0 and not 25.0 percent.
double Percent(uint64_t part, uint64_t whole) {
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void PrintPage(std::FILE* out, size_t index, const DecodedPage& page, bool pageMode) {
    const auto& s = page.stats;
    // The strings that CountText returns live until the whole fprintf call ends, so their c_str()
    // pointers hold while it prints. Keeping such a pointer in a variable for a later statement
    // would leave it dangling.
    std::fprintf(out, "%s %zu: bytes %zu to %zu, %s (%s sent, %" PRIu64 " skipped in %s)%s\n",
                 pageMode ? "strip" : "page", index + 1, page.offset, page.endOffset,
                 CountText(static_cast<uint64_t>(page.height), "line").c_str(), CountText(s.bandsSent, "band").c_str(),
                 s.bandsSkipped, CountText(s.skipCommands, "skip command").c_str(),
                 page.endsWithFormFeed ? ", ends with a form feed" : "");
    if (pageMode) {
        std::fprintf(out, "  page-mode job: one continuous strip, each page following the last band of "
                          "the one before; %zu form feed%s resent the start commands",
                     page.feedOffsets.size(), page.feedOffsets.size() == 1 ? "" : "s");
        // At most eight offsets are listed: with ten feeds the count says 10, eight offsets
        // follow, and the line ends in ", ...".
        for (size_t i = 0; i < page.feedOffsets.size() && i < 8; ++i) {
            std::fprintf(out, "%s%zu", i ? ", " : " at ", page.feedOffsets[i]);
        }
        std::fprintf(out, "%s\n", page.feedOffsets.size() > 8 ? ", ..." : "");
    }
    std::fprintf(out, "  line width: %s, %s per plane\n", CountText(static_cast<uint64_t>(page.widthPixels), "pixel").c_str(),
                 CountText(page.widthBytes, "byte").c_str());
    std::fprintf(out, "  plane sets: %s; bands sent under", CountText(s.planeSetCommands, "command").c_str());
    // `first` does two jobs: it leaves out the comma before the first entry, and if it is still
    // true after the loop, no set had bands and "none" is printed. With 3 bands under K and 5
    // under all planes the line ends "K: 3, all planes: 5".
    bool first = true;
    for (int set = 1; set <= 4; ++set) {
        if (!s.planeSetBands[set]) continue;
        std::fprintf(out, "%s %s: %" PRIu64, first ? "" : ",", kPlaneSetNames[set], s.planeSetBands[set]);
        first = false;
    }
    std::fprintf(out, "%s\n", first ? " none" : "");
    for (const auto& plane : page.planes) {
        const auto& p = plane.stats;
        // Plane names are padded to two places, so that C and C' line up.
        std::fprintf(out, "  plane %-2s %s (%" PRIu64 " without records), %s coded, %s\n",
                     decode::PlaneName(plane.letter).c_str(), CountText(p.bandCommands, "band command").c_str(),
                     p.emptyBandCommands, CountText(p.codedBytes, "byte").c_str(), CountText(p.inkedLines, "inked line").c_str());
    }
    // The percentage is coded size against raw size and is not capped, so data that grew in coding
    // shows more than 100%.
    std::fprintf(out, "  size: %s coded, %s raw (%.1f%%)\n", CountText(s.codedBytes, "byte").c_str(),
                 CountText(s.rawBytes, "byte").c_str(), Percent(s.codedBytes, s.rawBytes));
}

}  // namespace

void PrintSummary(std::FILE* out, const InspectSource& source, const DecodeResult& result) {
    std::fprintf(out, "%s: %s, %s job, %s, %s per pixel%s\n", source.name.c_str(),
                 CountText(source.size, "byte").c_str(), result.pageMode ? "page-mode" : "normal",
                 ModeText(result).c_str(), CountText(static_cast<uint64_t>(result.bitsPerPixel), "bit").c_str(),
                 result.bitsAssumed ? " (ASSUMED)" : "");
    if (result.bitsAssumed) {
        std::fprintf(out,
                     "NOTE: a stream does not say its bits per pixel; %s were assumed, as 'bandjet print' "
                     "writes in its default print mode %d.\n"
                     "      For a stream of another mode give --mode INDEX (see 'bandjet modes') or --bits N, "
                     "or its pages are misread.\n",
                     CountText(static_cast<uint64_t>(result.bitsPerPixel), "bit").c_str(), print::kDefaultModeIndex);
    }
    for (size_t i = 0; i < result.pages.size(); ++i) PrintPage(out, i, result.pages[i], result.pageMode);
    // The error itself goes to standard error once; the summary only says where reading stopped.
    if (result.error) {
        // An error marked as over budget gives "not checked" instead of "invalid", because the
        // verdict then rests on a limit and not on a fault found in the stream.
        std::fprintf(out, "%s: stopped at byte %zu after %s\n", result.error->overBudget ? "not checked" : "invalid",
                     result.error->offset, CountText(result.commands.size(), "command").c_str());
    } else {
        std::fprintf(out, "valid: %s, %s\n", CountText(result.pages.size(), result.pageMode ? "strip" : "page").c_str(),
                     CountText(result.commands.size(), "command").c_str());
    }
}

// Each line starts with the command's byte offset in ten columns, and the closing error line uses
// the same column, so the place of the error can be compared with the commands above it.
void PrintDump(std::FILE* out, const DecodeResult& result) {
    for (const Command& c : result.commands) {
        std::fprintf(out, "%10zu  ", c.offset);
        // The meaning of `count` depends on the kind: lines per band for the second start command,
        // bands for a skip, and records for a band command.
        switch (c.kind) {
            case CommandKind::StartFirst: std::fprintf(out, "ESC ( I  first start command\n"); break;
            case CommandKind::StartSecond:
                std::fprintf(out, "ESC ( J  second start command, %u lines per band\n", c.count);
                break;
            case CommandKind::Skip:
                if (c.count == 1) {
                    std::fprintf(out, "ESC ( e  skip 1 band, band %" PRId64 "\n", c.band);
                } else {
                    // The range includes its last band, hence the minus 1: a skip of 5 from band
                    // 10 covers bands 10 to 14.
                    std::fprintf(out, "ESC ( e  skip %u bands, bands %" PRId64 " to %" PRId64 "\n", c.count,
                                 c.band, c.band + c.count - 1);
                }
                break;
            case CommandKind::PlaneSet:
                std::fprintf(out, "ESC ( L  plane set %s\n", report::PlaneSetLetters(c).c_str());
                break;
            case CommandKind::Band:
                // A band command may carry no records; it then gets a short line without the
                // inked, coded and raw figures.
                if (c.count == 0) {
                    std::fprintf(out, "ESC ( F  band %" PRId64 " plane %s: no records\n", c.band,
                                 decode::PlaneName(c.planeLetters[0]).c_str());
                } else {
                    std::fprintf(out, "ESC ( F  band %" PRId64 " plane %s: %u records, %u inked, %u bytes"
                                      " coded, %u raw\n",
                                 c.band, decode::PlaneName(c.planeLetters[0]).c_str(), c.count, c.inkedLines,
                                 static_cast<unsigned>(c.length), c.rawBytes);
                }
                break;
            case CommandKind::FormFeed: std::fprintf(out, "0C       form feed\n"); break;
        }
    }
    if (result.error) {
        std::fprintf(out, "%10zu  error: %s\n", result.error->offset, result.error->message.c_str());
    }
}

void PrintJson(std::FILE* out, const InspectSource& source, const DecodeResult& result, bool withCommands) {
    // fputs writes the text as it is; used as a printf format, a percent sign in a source name
    // would be taken for a conversion.
    std::fputs(report::FactsJson(source, result, report::FactsLayout::Text, withCommands).c_str(), out);
}

}  // namespace bandjet::cli
