/*
 * Builds the facts of a decoded stream as one JSON string, in a spaced text layout or a compact
 * one for embedding in HTML. FactsJson writes the stream's own fields, then the pages, then the
 * commands if asked, all through one Json that appends in call order and does not check nesting.
 * Each command is first spread over a fixed array of columns, from which both layouts are written:
 * objects with named keys in the text layout, bare arrays under one list of column names in the
 * compact one. The compact flag must be set before the first write, as it decides separators and
 * escaping.
 */
#include "report/stream_facts.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace bandjet::report {

namespace {

using decode::Command;
using decode::CommandKind;
using decode::DecodeResult;
using decode::DecodedPage;

// Appends JSON to a string, with the spacing of the chosen layout.
struct Json {
    std::string out;
    bool compact = false;

    // Appends as is, so it is for punctuation and fixed words; text from outside goes through
    // String.
    void Raw(const char* text) { out += text; }
    // A separator: `text` in the text layout, `tight` in the compact one.
    void Space(const char* text, const char* tight = "") { out += compact ? tight : text; }
    void Number(int64_t value) { out += std::to_string(value); }
    void Unsigned(uint64_t value) { out += std::to_string(value); }
    void Bool(bool value) { out += value ? "true" : "false"; }
    void String(const std::string& text) {
        out += '"';
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            char escaped[8];
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (const size_t length = Utf8Length(text, i); c >= 0x80 && length > 0) {
                // A file name in UTF-8 stays readable; bytes that are no UTF-8 are escaped below.
                out.append(text, i, length);
                // The loop adds the last step itself, so a three-byte sequence moves i by 2 here.
                i += length - 1;
            } else if (c < 0x20 || c >= 0x7F || (compact && (c == '<' || c == '>' || c == '&'))) {
                // The compact layout goes inside an HTML script element, which must not see a tag.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }
    // The length of the well-formed UTF-8 sequence of two to four bytes at text[at], or 0.
    static size_t Utf8Length(const std::string& text, size_t at) {
        // Leads 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong
        // forms, and those from 0xF5 lie past the last code point; all give 0.
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                               : 0;
        // Checked before the following bytes are read, so a sequence cut off at the end of the
        // text counts as malformed.
        if (length == 0 || at + length > text.size()) return 0;
        // The mask keeps the lead's payload bits. For 0xC3 0xA9 it is 0x1F, leaving 3; then 3 << 6
        // | 0x29 gives 0xE9.
        uint32_t code = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return 0;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // For example, 0xE0 0x80 0x80 comes to 0, below 0x800, and 0xED 0xA0 0x80 comes to 0xD800,
        // a surrogate.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
        return length;
    }
    // `"key": ` after the separator `before`; the compact layout keeps only its comma.
    void Key(const char* key, const char* before = "") {
        // Only the first character of the separator matters to the compact layout: with ",\n  "
        // the key size is written as ,"size": and with "\n  " as "size": alone. The key is not
        // escaped, so it must be a plain literal.
        Space(before, before[0] == ',' ? "," : "");
        out += '"';
        out += key;
        out += compact ? "\":" : "\": ";
    }
    // A key and its value.
    void NumberField(const char* key, const char* before, int64_t value) {
        Key(key, before);
        Number(value);
    }
    void UnsignedField(const char* key, const char* before, uint64_t value) {
        Key(key, before);
        Unsigned(value);
    }
    void BoolField(const char* key, const char* before, bool value) {
        Key(key, before);
        Bool(value);
    }
    void StringField(const char* key, const char* before, const std::string& value) {
        Key(key, before);
        String(value);
    }
};

// One value of a command's facts; absent values are left out of the text layout and are null in
// the compact one.
struct CommandValue {
    bool present = false;
    bool isText = false;
    // Holds the value when isText is false; otherwise text does.
    int64_t number = 0;
    std::string text;
};

// The columns of a command, in the order of the compact layout's arrays.
enum Column { kOffset, kSize, kKind, kPage, kBand, kBands, kPlanes, kPlane, kRecords, kInkedLines, kCodedBytes,
              // The last name is the number of columns and sizes the arrays below; a new column
              // goes before it.
              kRawBytes, kLinesPerBand, kColumnCount };
// Indexed by Column, so the names must stand in the order of the enum. They serve as the compact
// header and as the keys of the text layout, and a new column needs a place in both tables.
constexpr const char* kColumnNames[kColumnCount] = {"offset", "size", "kind", "page", "band", "bands", "planes",
                                                    "plane", "records", "inkedLines", "codedBytes", "rawBytes",
                                                    "linesPerBand"};
// The order of a command's keys in the text layout.
constexpr Column kTextOrder[kColumnCount] = {kOffset, kSize, kKind, kPage, kBands, kBand, kPlanes, kPlane,
                                             kRecords, kInkedLines, kCodedBytes, kRawBytes, kLinesPerBand};

// Offset, size, kind and page are set for each command; the rest depends on the kind. The
// command's count changes meaning with it: bands for a skip, records for a band, lines per band
// for a second start. Columns that do not apply are left untouched, so the array must come in
// fresh.
void CommandValues(const Command& c, CommandValue values[kColumnCount]) {
    auto number = [&](Column column, int64_t value) {
        values[column].present = true;
        values[column].number = value;
    };
    auto text = [&](Column column, std::string value) {
        values[column].present = true;
        values[column].isText = true;
        values[column].text = std::move(value);
    };
    number(kOffset, static_cast<int64_t>(c.offset));
    number(kSize, static_cast<int64_t>(c.size));
    text(kKind, CommandKindName(c.kind));
    number(kPage, c.page);
    if (c.kind == CommandKind::Skip) {
        number(kBands, c.count);
        number(kBand, c.band);
    } else if (c.kind == CommandKind::PlaneSet) {
        text(kPlanes, PlaneSetLetters(c));
    } else if (c.kind == CommandKind::Band) {
        number(kBand, c.band);
        text(kPlane, decode::PlaneName(c.planeLetters[0]));
        number(kRecords, c.count);
        number(kInkedLines, c.inkedLines);
        number(kCodedBytes, c.length);
        number(kRawBytes, c.rawBytes);
    } else if (c.kind == CommandKind::StartSecond) {
        number(kLinesPerBand, c.count);
    }
}

// The null branch serves the compact arrays, where a gap must keep later values in their column;
// the text layout skips absent values before calling.
void WriteValue(Json& json, const CommandValue& value) {
    if (!value.present) {
        json.Raw("null");
    } else if (value.isText) {
        json.String(value.text);
    } else {
        json.Number(value.number);
    }
}

void WriteCommands(Json& json, const DecodeResult& result) {
    // The names are written once, ahead of the commands, so that each command can be an array
    // without keys.
    if (json.compact) {
        json.Raw(",");
        json.Key("columns");
        json.Raw("[");
        for (int column = 0; column < kColumnCount; ++column) {
            if (column) json.Raw(",");
            json.String(kColumnNames[column]);
        }
        json.Raw("]");
    }
    json.Key("commands", ",\n  ");
    json.Raw("[");
    for (size_t i = 0; i < result.commands.size(); ++i) {
        // Declared inside the loop so that no value of the previous command is still marked
        // present.
        CommandValue values[kColumnCount];
        CommandValues(result.commands[i], values);
        json.Raw(i ? "," : "");
        if (json.compact) {
            // The search ends at the page column at the latest, as that is set for each kind. A
            // form feed gives four entries; a plane set gives seven, with nulls for band and bands
            // before its planes.
            int last = kColumnCount - 1;
            while (!values[last].present) --last;  // trailing nulls are left out
            json.Raw("[");
            for (int column = 0; column <= last; ++column) {
                if (column) json.Raw(",");
                WriteValue(json, values[column]);
            }
            json.Raw("]");
            continue;
        }
        json.Raw("\n    {");
        bool first = true;
        for (Column column : kTextOrder) {
            if (!values[column].present) continue;
            json.Key(kColumnNames[column], first ? "" : ", ");
            WriteValue(json, values[column]);
            first = false;
        }
        json.Raw("}");
    }
    // Puts the closing bracket on its own line in the text layout, while an empty list stays [].
    json.Space(result.commands.empty() ? "" : "\n  ");
    json.Raw("]");
}

void WritePage(Json& json, const DecodedPage& page) {
    const auto& s = page.stats;
    json.Raw("{");
    json.UnsignedField("offset", "", page.offset);
    json.UnsignedField("end", ", ", page.endOffset);
    json.NumberField("lines", ", ", page.height);
    json.NumberField("widthPixels", ", ", page.widthPixels);
    json.UnsignedField("widthBytes", ", ", page.widthBytes);
    json.UnsignedField("bandsSent", ", ", s.bandsSent);
    json.UnsignedField("bandsSkipped", ", ", s.bandsSkipped);
    json.UnsignedField("skipCommands", ", ", s.skipCommands);
    json.UnsignedField("planeSetCommands", ", ", s.planeSetCommands);
    json.Key("bandsByPlaneSet", ", ");
    // Entry 0 is a filler that lets the set number index the names; the loop starts at 1, so bands
    // counted under set 0 are not written.
    const char* setNames[5] = {"", "K", "k", "K k", "all"};
    for (int set = 1; set <= 4; ++set) {
        json.Raw(set == 1 ? "{" : "");
        json.UnsignedField(setNames[set], set == 1 ? "" : ", ", s.planeSetBands[set]);
    }
    json.Raw("}");
    json.UnsignedField("codedBytes", ", ", s.codedBytes);
    json.UnsignedField("rawBytes", ", ", s.rawBytes);
    json.BoolField("endsWithFormFeed", ", ", page.endsWithFormFeed);
    json.Key("feedOffsets", ", ");
    json.Raw("[");
    for (size_t f = 0; f < page.feedOffsets.size(); ++f) {
        // Space, unlike Raw, takes a second form: the comma must survive in the compact layout and
        // only the blank after it goes.
        json.Space(f ? ", " : "", f ? "," : "");
        json.Unsigned(page.feedOffsets[f]);
    }
    json.Raw("]");
    json.Key("planes", ",\n     ");
    json.Raw("[");
    for (size_t p = 0; p < page.planes.size(); ++p) {
        const auto& plane = page.planes[p];
        json.Raw(p ? "," : "");
        json.Space("\n       ");
        json.Raw("{");
        json.StringField("plane", "", decode::PlaneName(plane.letter));
        // The same letter as a number, beside the name derived from it above.
        json.UnsignedField("letter", ", ", plane.letter);
        json.UnsignedField("bandCommands", ", ", plane.stats.bandCommands);
        json.UnsignedField("emptyBandCommands", ", ", plane.stats.emptyBandCommands);
        json.UnsignedField("codedBytes", ", ", plane.stats.codedBytes);
        json.UnsignedField("inkedLines", ", ", plane.stats.inkedLines);
        json.Raw("}");
    }
    json.Raw("]}");
}

}  // namespace

// These words are the kind values in the JSON, so changing one changes what readers of the output
// must match. A value outside the enum gives an empty string.
const char* CommandKindName(CommandKind kind) {
    switch (kind) {
        case CommandKind::StartFirst: return "start-first";
        case CommandKind::StartSecond: return "start-second";
        case CommandKind::Skip: return "skip";
        case CommandKind::PlaneSet: return "plane-set";
        case CommandKind::Band: return "band";
        case CommandKind::FormFeed: return "form-feed";
    }
    return "";
}

// Stops at kMaxPlanes even if the command's count is larger, which bounds the reads of
// planeLetters. A count of 0 gives an empty string.
std::string PlaneSetLetters(const Command& command) {
    std::string text;
    for (uint32_t i = 0; i < command.count && i < decode::kMaxPlanes; ++i) {
        if (i) text += ' ';
        text += decode::PlaneName(command.planeLetters[i]);
    }
    return text;
}

// Keys are written in the order of the calls, and each field brings the comma before it, so a
// field can be added between two others without touching them. Without commands, the object simply
// ends after the pages.
std::string FactsJson(const StreamSource& source, const DecodeResult& result, FactsLayout layout,
                      bool withCommands) {
    Json json;
    json.compact = layout == FactsLayout::Compact;
    json.Raw("{");
    // The first key has a separator without a comma, so the compact layout starts directly with
    // {"file":.
    json.StringField("file", "\n  ", source.name);
    json.UnsignedField("size", ",\n  ", source.size);
    // Derived from the error, so valid is true exactly when the error key below holds null.
    json.BoolField("valid", ",\n  ", !result.error);
    json.Key("error", ",\n  ");
    if (result.error) {
        json.Raw("{");
        json.UnsignedField("offset", "", result.error->offset);
        json.StringField("message", ", ", result.error->message);
        json.Raw("}");
    } else {
        json.Raw("null");
    }
    json.BoolField("pageMode", ",\n  ", result.pageMode);
    json.NumberField("colourMode", ",\n  ", result.colorMode);
    json.BoolField("colourModeInferred", ",\n  ", result.colorModeInferred);
    json.BoolField("colourModeAmbiguous", ",\n  ", result.colorModeAmbiguous);
    json.NumberField("bitsPerPixel", ",\n  ", result.bitsPerPixel);
    json.BoolField("bitsAssumed", ",\n  ", result.bitsAssumed);
    json.Key("pages", ",\n  ");
    json.Raw("[");
    for (size_t i = 0; i < result.pages.size(); ++i) {
        json.Raw(i ? "," : "");
        json.Space("\n    ");
        WritePage(json, result.pages[i]);
    }
    json.Space(result.pages.empty() ? "" : "\n  ");
    json.Raw("]");
    if (withCommands) WriteCommands(json, result);
    // The text layout ends with a line break of its own; the compact one ends at the brace.
    json.Space("\n}\n", "}");
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // text would be copied.
    return std::move(json.out);
}

}  // namespace bandjet::report
