// Settings fields to key digits, and the key's mixed-radix index.
#include "modes/mode_key.h"

#include <cstring>

namespace bandjet {

// Each position's settings values in digit order; keyPartA's codes do not follow their size and
// keyPartF runs backwards.
const KeyField kKeyFields[kKeyDigits] = {
    {offsetof(PrintSettings, keyPartA), 17, {0, 28, 16, 27, 7, 18, 8, 42, 50, 51, 54, 63, 68, 70, 71, 72, 160}},
    {offsetof(PrintSettings, keyPartB), 3, {0, 1, 2}},
    {offsetof(PrintSettings, keyPartC), 2, {0, 1}},
    {offsetof(PrintSettings, keyPartD), 3, {1, 2, 4}},
    {offsetof(PrintSettings, keyPartE), 3, {0, 1, 2}},
    {offsetof(PrintSettings, keyPartF), 4, {15, 10, 5, 0}},
};

// The field is copied byte by byte rather than read through a cast pointer, so neither the
// alignment of the offset nor aliasing rules matter. The offset must leave two bytes inside the
// record.
int16_t ReadSettingsField(const PrintSettings* settings, int offset) {
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(settings) + offset, sizeof value);
    return value;
}

ModeKey MakeModeKey(const PrintSettings* settings) {
    ModeKey key{};
    for (int d = 0; d < kKeyDigits; ++d) {
        const KeyField& field = kKeyFields[d];
        const int16_t value = ReadSettingsField(settings, field.offset);
        key.digits[d] = kNoDigit;
        // The search stops at the radix because the rest of values is zero-filled: for keyPartD,
        // whose values are 1, 2 and 4, a setting of 0 would otherwise match as digit 3 instead of
        // staying kNoDigit.
        for (int digit = 0; digit < field.radix; ++digit) {
            if (field.values[digit] == value) {
                key.digits[d] = static_cast<uint8_t>(digit);
                break;
            }
        }
    }
    return key;
}

// Works from the most significant digit down, so digits 9,0,0,0,0,3 give 9 x 216 + 3 = 1947. Call
// KeyComplete first: a kNoDigit would be added as 255 and yield a meaningless index.
int32_t ModeIndex(ModeKey key) {
    int32_t index = 0;
    for (int d = 0; d < kKeyDigits; ++d) index = index * kKeyFields[d].radix + key.digits[d];
    return index;
}

bool KeyComplete(ModeKey key) {
    for (uint8_t digit : key.digits) {
        if (digit == kNoDigit) return false;
    }
    return true;
}

void SettingsValuesOfIndex(int32_t index, int16_t values[kKeyDigits]) {
    // Undoes ModeIndex from the last digit up, because each remainder is the least significant
    // digit left. 1947 % 4 = 3 gives keyPartF 0, and the final quotient 9 gives keyPartA 51.
    for (int d = kKeyDigits - 1; d >= 0; --d) {
        values[d] = kKeyFields[d].values[index % kKeyFields[d].radix];
        index /= kKeyFields[d].radix;
    }
}

PrintSettings SettingsOfIndex(int32_t index, int16_t lineWidth, int16_t pageModeFlag) {
    PrintSettings settings{};
    int16_t values[kKeyDigits];
    SettingsValuesOfIndex(index, values);
    for (int d = 0; d < kKeyDigits; ++d) {
        std::memcpy(reinterpret_cast<unsigned char*>(&settings) + kKeyFields[d].offset, &values[d], sizeof values[d]);
    }
    settings.pageModeFlag = pageModeFlag;
    settings.lineWidth = lineWidth;
    return settings;
}

}  // namespace bandjet
