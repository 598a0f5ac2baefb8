// Reduces a settings record to its six-digit mode key and the key's table index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bandjet/output.h"

namespace bandjet {

inline constexpr uint8_t kNoDigit = 255;
inline constexpr int kKeyDigits = 6;
inline constexpr int32_t kModeCount = 3672;  // 17 x 3 x 2 x 3 x 3 x 4

// Digits A (most significant) to F.
struct ModeKey {
    uint8_t digits[kKeyDigits];
};

// The settings fields of each digit, A to F, in the order the key uses them.
struct KeyField {
    int offset;          // byte offset in PrintSettings
    int radix;           // digits of this position
    int16_t values[17];  // settings value of each digit
};
extern const KeyField kKeyFields[kKeyDigits];

// Reads a 16-bit settings field at its byte offset.
int16_t ReadSettingsField(const PrintSettings* settings, int offset);

ModeKey MakeModeKey(const PrintSettings* settings);

// A x 216 + B x 72 + C x 36 + D x 12 + E x 4 + F.
int32_t ModeIndex(ModeKey key);

// True when no digit is NoDigit.
bool KeyComplete(ModeKey key);

// The six settings values (keyPartA .. keyPartF) that select an index of 0 to 3671.
void SettingsValuesOfIndex(int32_t index, int16_t values[kKeyDigits]);

// A settings record that selects the index, for a line width and job variant.
PrintSettings SettingsOfIndex(int32_t index, int16_t lineWidth, int16_t pageModeFlag);

// Byte offsets of the two settings fields read outside the key, fixed by the driver interface.
inline constexpr int kPageModeFlagOffset = offsetof(PrintSettings, pageModeFlag);
inline constexpr int kLineWidthOffset = offsetof(PrintSettings, lineWidth);
static_assert(kPageModeFlagOffset == 26 && kLineWidthOffset == 128);

inline bool PageModeRequested(const PrintSettings* settings) {
    return ReadSettingsField(settings, kPageModeFlagOffset) == 1;
}

}  // namespace bandjet
