// The command parser: walks the stream once, checks every command and its place in the stream,
// and collects each page's bands for AssemblePages.
#include "decode/stream_decoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "decode/band_records.h"
#include "decode/memory_budget.h"
#include "decode/page_assembly.h"
#include "decode/plane_sets.h"

namespace bandjet::decode {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kParen = 0x28;
constexpr uint8_t kFormFeed = 0x0C;
constexpr size_t kFrameSize = 5;

const char* CommandName(uint8_t letter) {
    switch (letter) {
        case 'I': return "first start command";
        case 'J': return "second start command";
        case 'e': return "skip command";
        case 'L': return "plane-set command";
        case 'F': return "band command";
        default: return nullptr;
    }
}

struct Parser {
    const uint8_t* data;
    size_t size;
    const DecodeOptions& options;
    DecodeResult& result;

    Parser(const uint8_t* d, size_t n, const DecodeOptions& o, DecodeResult& r)
        : data(d), size(n), options(o), result(r) {}

    // What the collected commands, pages and bands hold, counted as their vectors grow.
    uint64_t held = 0;
    // A band of every plane for the band sink, and the colour mode's plane letters.
    std::vector<uint8_t> bandLines;
    uint8_t sinkLetters[kMaxPlanes] = {};
    int sinkPlanes = 0;
    size_t sinkWidthBytes = 0;

    std::vector<PageBuild> pages;
    bool pageOpen = false;
    bool noBandHeight = false;  // the last start commands gave 0 lines per band
    bool expectSecondStart = false;
    size_t startOffset = 0;   // of the first start command just read
    unsigned modeMask = kAllModes;
    int form = -1;            // plane set announced last, index in kPlaneSetForms
    bool formPending = false; // announced, and no band command read since
    int groupFilled = 0;      // band commands read of the band under way
    size_t groupOffset = 0;
    bool groupInk[kMaxPlanes] = {};
    int64_t band = 0;

    bool Fail(size_t offset, const char* format, ...) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        result.error = DecodeError{offset, text};
        return false;
    }

    PageBuild& Page() { return pages.back(); }

    // Makes the first `end` bytes of the stream present, or as many as it has: a stream read
    // as it grows asks for more until then. Nothing is read past size afterwards, so every
    // check sees what the whole stream would show.
    void Need(size_t end) {
        while (size < end && !ended) {
            if (options.moreBytes == nullptr || !options.moreBytes(options.moreContext, &data, &size)) ended = true;
        }
    }
    bool ended = false;  // size is the stream's whole length

    // Counts what one more element of the vector takes (all of its next capacity when it must
    // grow) and refuses the stream at offset when that passes the memory budget.
    template <typename T>
    bool Hold(const std::vector<T>& vector, size_t offset, uint64_t extra = 0) {
        if (vector.size() == vector.capacity()) {
            const uint64_t grown = vector.capacity() == 0 ? 1 : vector.capacity();
            held += grown * sizeof(T);
        }
        held += extra;
        if (WithinBudget(held, options.maxMemory)) return true;
        result.error = DecodeError{offset,
                                   "checking the stream takes more than the memory budget of " +
                                       MemoryText(options.maxMemory) + " by this command (" + std::to_string(pages.size()) +
                                       " pages and " + std::to_string(result.commands.size()) + " commands so far)",
                                   true};
        return false;
    }

    bool OpenPage(size_t offset) {
        // The page is assembled at the end, with one plane record per plane of the colour mode
        // (at most kMaxPlanes while that is not known).
        uint8_t letters[kMaxPlanes];
        const int planes = ColourModePlanes(options.colorMode, letters);
        const uint64_t assembled = sizeof(DecodedPage) + sizeof(DecodedPlane) * static_cast<uint64_t>(planes > 0 ? planes : kMaxPlanes);
        if (!Hold(pages, offset, assembled)) return false;
        pages.emplace_back();
        Page().offset = offset;
        pageOpen = true;
        band = 0;
        form = -1;
        return true;
    }

    void ClosePage(size_t endOffset) {
        if (!pageOpen) return;
        Page().endOffset = endOffset;
        Page().bands = band;
        Page().stats.codedBytes = endOffset - Page().offset;
        pageOpen = false;
    }

    // Commands other than band commands may only come between complete bands.
    bool CheckBetweenBands(size_t offset, const char* what) {
        if (groupFilled > 0) {
            const PlaneSetForm& f = kPlaneSetForms[form];
            return Fail(offset, "%s after %d of the %d band commands of plane set %s", what,
                        groupFilled, f.count, f.name);
        }
        if (formPending) {
            return Fail(offset, "%s right after a plane-set command, before its band commands",
                        what);
        }
        return true;
    }

    bool Record(const Command& command) {
        if (!options.keepCommands) return true;
        if (!Hold(result.commands, command.offset)) return false;
        result.commands.push_back(command);
        result.commands.back().page = static_cast<int>(pages.size()) - 1;
        return true;
    }

    bool FirstStart(size_t pos) {
        if (data[pos + 5] != 0x01) {
            return Fail(pos + 5, "first start command holds 0x%02X, expected 0x01", data[pos + 5]);
        }
        if (!CheckBetweenBands(pos, "start commands")) return false;
        expectSecondStart = true;
        startOffset = pos;
        return true;
    }

    bool SecondStart(size_t pos, Command& command) {
        command.count = data[pos + 5];
        // A page-mode job flushed before any page was set up announces no band height yet: its
        // start commands carry 0 and only the form feed follows them.
        if (command.count != kLinesPerBand && command.count != 0) {
            return Fail(pos + 5, "second start command gives %u lines per band, expected 16",
                        command.count);
        }
        noBandHeight = command.count == 0;
        expectSecondStart = false;
        // A normal job begins a page with its start commands; in a page-mode job they are resent
        // by every form feed, just before the page's last band, and the strip goes on.
        if (options.pageMode && pageOpen) {
            Page().feedOffsets.push_back(startOffset);
        } else {
            ClosePage(startOffset);
            if (!OpenPage(startOffset)) return false;
        }
        return true;
    }

    bool FormFeed(size_t pos) {
        if (!pageOpen) return Fail(pos, "form feed before the start commands");
        if (!CheckBetweenBands(pos, "form feed")) return false;
        Page().endsWithFormFeed = true;
        ClosePage(pos + 1);
        return true;
    }

    bool Skip(size_t pos, Command& command) {
        if (!CheckBetweenBands(pos, "skip command")) return false;
        command.count = (uint32_t{data[pos + 5]} << 8) | data[pos + 6];
        if (command.count == 0 || command.count > kMaxSkipBands) {
            return Fail(pos + 5, "skip command counts %u bands, expected 1 to 32767",
                        command.count);
        }
        command.band = band;
        band += command.count;
        Page().stats.bandsSkipped += command.count;
        ++Page().stats.skipCommands;
        return true;
    }

    bool PlaneSet(size_t pos, uint16_t length, Command& command) {
        if (!CheckBetweenBands(pos, "plane-set command")) return false;
        const uint8_t* letters = data + pos + 5;
        const int found = FindPlaneSetForm(letters, length);
        if (found < 0) {
            return Fail(pos + 5, "plane-set command names %s, which is not a plane set",
                        LetterList(letters, length).c_str());
        }
        const PlaneSetForm& f = kPlaneSetForms[found];
        if (found == form) {
            return Fail(pos, "plane-set command repeats plane set %s, announced already", f.name);
        }
        if ((modeMask & f.modeMask) == 0) {
            if (options.colorMode >= 1 && options.colorMode <= 5) {
                return Fail(pos, "plane set %s does not occur in colour mode %d", f.name,
                            options.colorMode);
            }
            return Fail(pos, "plane set %s does not fit the colour mode of the plane sets before it",
                        f.name);
        }
        modeMask &= f.modeMask;
        form = found;
        formPending = true;
        command.count = static_cast<uint32_t>(length);
        for (int i = 0; i < length; ++i) command.planeLetters[i] = letters[i];
        ++Page().stats.planeSetCommands;
        return true;
    }

    bool Band(size_t pos, uint16_t length, Command& command) {
        if (noBandHeight) return Fail(pos, "band command after start commands that give 0 lines per band");
        if (form < 0) {
            return Fail(pos, options.pageMode ? "band command before any plane-set command"
                                              : "band command before any plane-set command of its page "
                                                "(in a page-mode job the plane set carries over)");
        }
        const PlaneSetForm& f = kPlaneSetForms[form];
        BandRecords records;
        if (auto error = ReadBandRecords(data, pos + 5, pos + 5 + length, records)) {
            result.error = std::move(error);
            return false;
        }
        const size_t count = records.lines.size();
        if (count != 0 && count != kLinesPerBand) {
            return Fail(pos, "band command holds %zu line records, expected 16", count);
        }
        // An inkless plane is sent without records, and only under the full plane set.
        if (count == 0 && f.planeSet != 4) {
            return Fail(pos, "band command without line records under plane set %s", f.name);
        }
        if (count != 0 && records.inkedLines == 0) {
            return Fail(pos, "band command holds only blank line records");
        }
        if (groupFilled == 0) {
            groupOffset = pos;
            for (bool& ink : groupInk) ink = false;
        }
        const uint8_t letter = f.letters[groupFilled];
        groupInk[groupFilled] = count != 0;
        ++groupFilled;
        formPending = false;

        command.count = static_cast<uint32_t>(count);
        command.band = band;
        command.planeLetters[0] = letter;
        command.inkedLines = records.inkedLines;
        command.rawBytes = records.rawBytes;

        PlaneStats& stats = Page().planeStats[StatsSlot(letter)];
        ++stats.bandCommands;
        if (count == 0) ++stats.emptyBandCommands;
        stats.codedBytes += kFrameSize + length;
        stats.inkedLines += records.inkedLines;

        SentBand sent;
        sent.offset = pos;
        sent.band = band;
        sent.letter = letter;
        for (const auto& line : records.lines) {
            if (line.size() > sent.longestLine) sent.longestLine = line.size();
        }
        // Rebuilt pages keep every line until the end; a band sink only the band under way.
        uint64_t lineBytes = 0;
        if (options.reconstruct || options.bandSink) {
            for (const auto& line : records.lines) lineBytes += line.capacity() + sizeof line;
            sent.lines = std::move(records.lines);
        }
        if (!Hold(Page().sent, pos, options.reconstruct ? lineBytes : 0)) return false;
        Page().sent.push_back(std::move(sent));

        if (groupFilled == f.count) return CompleteBand(f);
        return true;
    }

    // The module sends a band only when it has ink, and sends the full plane set only when a
    // plane other than the K and k planes has ink.
    bool CompleteBand(const PlaneSetForm& f) {
        bool any = false;
        bool otherInk = false;
        for (int i = 0; i < f.count; ++i) {
            if (!groupInk[i]) continue;
            any = true;
            if (f.letters[i] != kLetterK && f.letters[i] != kLetterSmallK) otherInk = true;
        }
        if (!any) return Fail(groupOffset, "band without ink in any plane of plane set %s", f.name);
        if (f.count > 1 && f.planeSet == 4 && !otherInk) {
            return Fail(groupOffset, "band with ink only in the K and k planes sent under plane set %s",
                        f.name);
        }
        if (options.bandSink != nullptr && sinkPlanes > 0) HandOutBand(f);
        groupFilled = 0;
        ++band;
        ++Page().stats.bandsSent;
        ++Page().stats.planeSetBands[f.planeSet];
        return true;
    }

    // The band just completed, its lines laid out per plane of the colour mode, to the sink;
    // its lines are let go after.
    void HandOutBand(const PlaneSetForm& f) {
        const size_t planeBytes = sinkWidthBytes * kLinesPerBand;
        bandLines.assign(planeBytes * static_cast<size_t>(sinkPlanes), 0);
        std::vector<SentBand>& sent = Page().sent;
        for (size_t i = sent.size() - static_cast<size_t>(f.count); i < sent.size(); ++i) {
            int p = 0;
            while (p < sinkPlanes && sinkLetters[p] != sent[i].letter) ++p;
            if (p < sinkPlanes) {
                uint8_t* plane = bandLines.data() + planeBytes * static_cast<size_t>(p);
                for (size_t l = 0; l < sent[i].lines.size() && l < kLinesPerBand; ++l) {
                    const std::vector<uint8_t>& line = sent[i].lines[l];
                    const size_t bytes = line.size() < sinkWidthBytes ? line.size() : sinkWidthBytes;
                    if (bytes) std::memcpy(plane + l * sinkWidthBytes, line.data(), bytes);
                }
            }
            std::vector<std::vector<uint8_t>>().swap(sent[i].lines);
        }
        PageBand out;
        out.page = static_cast<int>(pages.size()) - 1;
        out.band = band;
        out.widthBytes = sinkWidthBytes;
        out.planeCount = sinkPlanes;
        for (int p = 0; p < sinkPlanes; ++p) out.planes[p] = bandLines.data() + planeBytes * static_cast<size_t>(p);
        options.bandSink(options.sinkContext, out);
    }

    bool Step(size_t& pos) {
        Need(pos + kFrameSize);
        const uint8_t first = data[pos];
        if (first == kFormFeed) {
            if (expectSecondStart) {
                return Fail(pos, "form feed after the first start command, expected the second");
            }
            if (!FormFeed(pos)) return false;
            Command command;
            command.offset = pos;
            command.size = 1;
            command.kind = CommandKind::FormFeed;
            pos += 1;
            return Record(command);
        }
        if (first != kEsc) {
            return Fail(pos, "unexpected byte 0x%02X, expected ESC (0x1B) or a form feed (0x0C)",
                        first);
        }
        const size_t left = size - pos;
        if (left < 2) return Fail(pos, "command cut short after 1 of its 5 frame bytes");
        if (data[pos + 1] != kParen) {
            return Fail(pos + 1, "byte 0x%02X after ESC, expected '(' (0x28)", data[pos + 1]);
        }
        if (left < 3) return Fail(pos, "command cut short after 2 of its 5 frame bytes");
        const uint8_t letter = data[pos + 2];
        const char* name = CommandName(letter);
        if (!name) {
            if (letter >= 0x21 && letter < 0x7F) {
                return Fail(pos + 2, "unknown command letter 0x%02X ('%c')", letter, letter);
            }
            return Fail(pos + 2, "unknown command letter 0x%02X", letter);
        }
        if (left < kFrameSize) {
            return Fail(pos, "%s cut short after %zu of its 5 frame bytes", name, left);
        }
        const uint16_t length = static_cast<uint16_t>(data[pos + 3] | (data[pos + 4] << 8));
        Need(pos + kFrameSize + length);
        const size_t present = size - pos;
        switch (letter) {
            case 'I':
            case 'J':
                if (length != 1) return Fail(pos + 3, "%s has parameter length %u, expected 1", name, length);
                break;
            case 'e':
                if (length != 2) return Fail(pos + 3, "skip command has parameter length %u, expected 2", length);
                break;
            case 'L':
                if (length < 1 || length > kMaxPlanes) {
                    return Fail(pos + 3, "plane-set command has parameter length %u, expected 1 to 8",
                                length);
                }
                break;
            default:
                break;
        }
        if (present - kFrameSize < length) {
            return Fail(pos, "%s cut short: %zu of its %zu bytes present", name, present,
                        kFrameSize + length);
        }
        if (expectSecondStart && letter != 'J') {
            return Fail(pos, "%s after the first start command, expected the second", name);
        }
        if (letter == 'J' && !expectSecondStart) {
            return Fail(pos, "second start command without the first");
        }
        if (!pageOpen && letter != 'I' && letter != 'J') {
            return Fail(pos, "%s before the start commands", name);
        }

        Command command;
        command.offset = pos;
        command.size = kFrameSize + length;
        command.letter = letter;
        command.length = length;
        bool ok = false;
        switch (letter) {
            case 'I': command.kind = CommandKind::StartFirst; command.count = 1; ok = FirstStart(pos); break;
            case 'J': command.kind = CommandKind::StartSecond; ok = SecondStart(pos, command); break;
            case 'e': command.kind = CommandKind::Skip; ok = Skip(pos, command); break;
            case 'L': command.kind = CommandKind::PlaneSet; ok = PlaneSet(pos, length, command); break;
            default: command.kind = CommandKind::Band; ok = Band(pos, length, command); break;
        }
        if (!ok || !Record(command)) return false;
        pos += command.size;
        return true;
    }

    void Run() {
        Need(1);
        if (size == 0) {
            Fail(0, "empty stream, expected the start commands");
            return;
        }
        size_t pos = 0;
        for (;;) {
            Need(pos + 1);
            if (pos >= size) break;
            if (!Step(pos)) {
                ClosePage(result.error->offset);
                return;
            }
        }
        if (expectSecondStart) {
            Fail(size, "stream ends after the first start command, expected the second");
        } else {
            CheckBetweenBands(size, "stream ends");
        }
        ClosePage(size);
    }
};

}  // namespace

DecodeResult DecodeStream(const uint8_t* data, size_t size, const DecodeOptions& given) {
    DecodeResult result;
    result.pageMode = given.pageMode;
    // A band sink takes the place of rebuilt pages.
    DecodeOptions options = given;
    if (options.bandSink != nullptr) options.reconstruct = false;
    Parser parser(data, size, options, result);
    parser.held = options.memoryInUse;
    if (options.bandSink != nullptr && options.width > 0 && options.bitsPerPixel > 0) {
        parser.sinkPlanes = ColourModePlanes(options.colorMode, parser.sinkLetters);
        parser.sinkWidthBytes = (static_cast<size_t>(options.width) * static_cast<size_t>(options.bitsPerPixel) + 7) / 8;
    }
    if (options.colorMode >= 1 && options.colorMode <= 5) parser.modeMask = 1u << options.colorMode;
    if (data == nullptr) size = 0;
    parser.size = size;
    parser.Run();
    AssemblePages(parser.pages, parser.modeMask, options, result);
    return result;
}

std::string FormatError(const DecodeError& error) {
    return "offset " + std::to_string(error.offset) + ": " + error.message;
}

}  // namespace bandjet::decode
