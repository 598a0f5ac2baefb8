// Print modes from the driver's side: table lookups, parsing the two ways of naming a mode, and
// the text that lists or refuses them.
#include "print/print_mode.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "modes/mode_table.h"
#include "print/colour_modes.h"

namespace bandjet::print {
namespace {

// Translates between a mode's table index, its six settings values and its readable text. An index
// is a mixed-radix number whose digits are positions in the value lists of kKeyFields, the first
// setting being the most significant. Parsing goes from text to values to digits to index, and the
// listing and refusal texts go back from the index. Functions that can fail return a message or
// false and write their output only on success. The assertion lets arrays sized by either constant
// be walked with the other.
static_assert(kSettingsValues == kKeyDigits);

// Source plane letters per colour mode, plane 0 first.
const char* const kPlaneLetters[6][kMaxSourcePlanes] = {
    {},
    {"C", "M", "Y", "k"},
    {"K"},
    {"C", "M", "Y", "K"},
    {"C", "M", "Y", "K", "k"},
    {"C", "M", "Y", "k"},
};

const char* const kFieldNames[kKeyDigits] = {"keyPartA", "keyPartB", "keyPartC",
                                             "keyPartD", "keyPartE", "keyPartF"};

bool ParseInteger(const std::string& text, long* value) {
    // strtol reads empty text as 0 with no characters left over, so the end test alone would
    // accept it. Text such as "12x" fails that test, while leading blanks and a sign pass.
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

// The digit of settings value d that stands for value, or -1.
int DigitOfValue(int d, long value) {
    const KeyField& field = kKeyFields[d];
    // The first match wins, so a value listed twice would always map to its lower digit.
    for (int k = 0; k < field.radix; ++k) {
        if (field.values[k] == value) return k;
    }
    return -1;
}

// The refusal of text as settings value d, naming the values it may take.
std::string NotASettingsValue(int d, const std::string& text) {
    const KeyField& field = kKeyFields[d];
    std::string allowed;
    for (int k = 0; k < field.radix; ++k) {
        if (k) allowed += ", ";
        allowed += std::to_string(field.values[k]);
    }
    return std::string(kFieldNames[d]) + " value '" + text + "' is not one of " + allowed;
}

// Undoes the sum in IndexOfSettings by taking the last digit first. If the last two radices were 3
// and 4, digits 2 and 1 would make 2 * 4 + 1 = 9, and 9 gives back 9 % 4 = 1, then 9 / 4 = 2. The
// index must not be negative, or the remainders would be too.
void DigitsOfIndex(int32_t index, int digits[kKeyDigits]) {
    for (int d = kKeyDigits - 1; d >= 0; --d) {
        digits[d] = index % kKeyFields[d].radix;
        index /= kKeyFields[d].radix;
    }
}

}  // namespace

bool DescribeMode(int32_t index, PrintMode* mode) {
    const ModeEntry* entry = SupportedModeEntry(index);
    // Leaves *mode as it was. Past this point it is reset first, so planes beyond sourcePlanes
    // have a null letter and zero counts, whatever the caller passed in.
    if (entry == nullptr) return false;
    *mode = PrintMode{};
    mode->index = index;
    SettingsValuesOfIndex(index, mode->settings);
    mode->colorMode = entry->colorMode();
    mode->sourcePlanes = SourcePlaneCount(*entry);
    mode->streamBitsPerPixel = StreamBitsPerPixel(*entry);
    for (int p = 0; p < mode->sourcePlanes; ++p) {
        // The colour mode picks the row of letters, so a new colour mode needs a row there. The
        // letters are string literals, so copies of the mode can keep the pointers.
        mode->planes[p] = {kPlaneLetters[mode->colorMode][p], PlaneBitsPerPixel(*entry, p),
                           PlaneLevelCount(*entry, p)};
    }
    return true;
}

std::vector<int32_t> SupportedModeIndexes() {
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < kModeCount; ++i) {
        if (SupportedModeEntry(i) != nullptr) indexes.push_back(i);
    }
    return indexes;
}

// The index must lie inside the table, as it is used unchecked. Scanning upwards from 0 makes the
// first match the lowest, and modes with equal slots share one answer. With no supported match
// below it, the index itself comes back.
int32_t SameStreamAs(int32_t index) {
    const ModeEntry& entry = PrintModeTable[static_cast<size_t>(index)];
    for (int32_t i = 0; i < index; ++i) {
        const ModeEntry& other = PrintModeTable[static_cast<size_t>(i)];
        if (ModeSupported(other) && std::memcmp(other.slot, entry.slot, sizeof entry.slot) == 0) return i;
    }
    return index;
}

std::vector<int32_t> NearestSupported(int32_t index, int count) {
    int wanted[kKeyDigits];
    // Clamped only to get valid digits; the distance below still uses the index as given.
    DigitsOfIndex(std::clamp<int32_t>(index, 0, kModeCount - 1), wanted);
    struct Candidate {
        int differing;
        int32_t distance;
        int32_t index;
    };
    std::vector<Candidate> candidates;
    for (int32_t i : SupportedModeIndexes()) {
        int digits[kKeyDigits];
        DigitsOfIndex(i, digits);
        int differing = 0;
        for (int d = 0; d < kKeyDigits; ++d) differing += digits[d] != wanted[d] ? 1 : 0;
        candidates.push_back({differing, std::abs(i - index), i});
    }
    // The index as last key settles ties, so the order is the same on every run: for 10, modes 9
    // and 11 with equally many differing digits come out as 9, then 11.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.differing != b.differing) return a.differing < b.differing;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.index < b.index;
    });
    std::vector<int32_t> nearest;
    for (int i = 0; i < count && i < static_cast<int>(candidates.size()); ++i) {
        nearest.push_back(candidates[static_cast<size_t>(i)].index);
    }
    return nearest;
}

int32_t LastModeIndex() { return kModeCount - 1; }

std::string ParseModeIndex(const std::string& text, int32_t* index) {
    long value = 0;
    // The range is tested on the long, before narrowing, so a huge number cannot wrap into a valid
    // index.
    if (!ParseInteger(text, &value) || value < 0 || value >= kModeCount) {
        return "mode index '" + text + "' is not a number from 0 to " + std::to_string(kModeCount - 1);
    }
    *index = static_cast<int32_t>(value);
    return {};
}

std::string ParseModeSettings(const std::string& text, int32_t* index) {
    // Starts with one empty part and adds one per comma, so empty parts survive: "1,,2" has three,
    // and a trailing comma after six values makes seven and is refused.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ',') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() != kKeyDigits) {
        return "settings '" + text + "' must be six values A,B,C,D,E,F";
    }
    int16_t settings[kKeyDigits];
    for (int d = 0; d < kKeyDigits; ++d) {
        const std::string& part = parts[static_cast<size_t>(d)];
        long value = 0;
        // Checked here as well as in IndexOfSettings, so the message quotes the text as typed and
        // only a listed value is narrowed to int16_t.
        if (!ParseInteger(part, &value) || DigitOfValue(d, value) < 0) return NotASettingsValue(d, part);
        settings[d] = static_cast<int16_t>(value);
    }
    return IndexOfSettings(settings, index);
}

std::string IndexOfSettings(const int16_t settings[kSettingsValues], int32_t* index) {
    int32_t result = 0;
    for (int d = 0; d < kKeyDigits; ++d) {
        const int digit = DigitOfValue(d, settings[d]);
        if (digit < 0) return NotASettingsValue(d, std::to_string(settings[d]));
        // Shifts the digits so far up by this field's radix and adds the new one, so the order of
        // the settings decides the index.
        result = result * kKeyFields[d].radix + digit;
    }
    *index = result;
    return {};
}

std::string DescribePlanes(const PrintMode& mode) {
    std::string text;
    for (int p = 0; p < mode.sourcePlanes; ++p) {
        const PlaneFormat& plane = mode.planes[p];
        if (p) text += ' ';
        text += plane.letter;
        // In this colour mode one source plane feeds two stream planes, so both names share one
        // entry.
        if (mode.colorMode == kColourModeLevels) text += std::string("/") + plane.letter + "'";
        text += ':' + std::to_string(plane.bitsPerPixel) + "b/" + std::to_string(plane.levelCount);
    }
    return text;
}

std::string SettingsText(int32_t index) {
    int16_t values[kKeyDigits];
    SettingsValuesOfIndex(index, values);
    std::string text;
    for (int d = 0; d < kKeyDigits; ++d) {
        if (d) text += ',';
        text += std::to_string(values[d]);
    }
    return text;
}

std::string UnsupportedModeMessage(int32_t index) {
    std::string text = "print mode " + std::to_string(index) + " (settings " + SettingsText(index) +
                       ") is not supported; nearest supported:";
    // Fewer than three may come back, even none, so the loop goes by the list's size.
    const std::vector<int32_t> nearest = NearestSupported(index, 3);
    for (size_t i = 0; i < nearest.size(); ++i) {
        text += i ? ", " : " ";
        text += std::to_string(nearest[i]) + " (" + SettingsText(nearest[i]) + ")";
    }
    return text;
}

}  // namespace bandjet::print
