#include "decode/plane_sets.h"

#include <cstdio>
#include <cstring>

namespace bandjet::decode {

namespace {
constexpr uint8_t C = kLetterC, M = kLetterM, Y = kLetterY, K = kLetterK, k = kLetterSmallK;
constexpr uint8_t C2 = C | kSecondPlaneBit, M2 = M | kSecondPlaneBit, Y2 = Y | kSecondPlaneBit,
                  k2 = k | kSecondPlaneBit;
constexpr unsigned Mode(int m) { return 1u << m; }
}  // namespace

// The K form is the full plane set of colour mode 2, whose only plane is the K plane, and the
// K-plane set of colour modes 3 and 4; the k form is the k-plane set of modes 1, 4 and 5.
const PlaneSetForm kPlaneSetForms[kFormCount] = {
    {"k", 2, 1, {k}, Mode(1) | Mode(4) | Mode(5)},
    {"K k", 3, 2, {K, k}, Mode(4)},
    {"K", 1, 1, {K}, Mode(2) | Mode(3) | Mode(4)},
    {"C M Y K", 4, 4, {C, M, Y, K}, Mode(3)},
    {"C M Y k", 4, 4, {C, M, Y, k}, Mode(1)},
    {"C M Y K k", 4, 5, {C, M, Y, K, k}, Mode(4)},
    {"C M Y k C' M' Y' k'", 4, 8, {C, M, Y, k, C2, M2, Y2, k2}, Mode(5)},
};

int FindPlaneSetForm(const uint8_t* letters, int count) {
    for (int i = 0; i < kFormCount; ++i) {
        if (kPlaneSetForms[i].count == count &&
            std::memcmp(kPlaneSetForms[i].letters, letters, static_cast<size_t>(count)) == 0) {
            return i;
        }
    }
    return -1;
}

int ColourModePlanes(int colorMode, uint8_t letters[kMaxPlanes]) {
    static constexpr int kFullForm[6] = {-1, 4, 2, 3, 5, 6};
    if (colorMode < 1 || colorMode > 5) return 0;
    const PlaneSetForm& form = kPlaneSetForms[kFullForm[colorMode]];
    std::memcpy(letters, form.letters, static_cast<size_t>(form.count));
    return form.count;
}

std::string PlaneName(uint8_t letter) {
    const uint8_t base = letter & 0x7F;
    std::string name;
    if (base >= 0x21 && base < 0x7F) {
        name = static_cast<char>(base);
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", letter);
        return hex;
    }
    if (letter & kSecondPlaneBit) name += '\'';
    return name;
}

std::string LetterList(const uint8_t* letters, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += PlaneName(letters[i]);
    }
    return text;
}

// Output planes 0-3 and 4-7 are fed by source planes 0-3; the cyan pair uses the magenta
// tables in swapped order.
const LevelSplit kLevelSplits[kMaxPlanes] = {
    {0, 8, {0, 1, 2, 2, 5, 5, 7, 9}},
    {1, 8, {0, 0, 3, 4, 5, 6, 8, 10}},
    {2, 8, {0, 1, 2, 2, 5, 5, 7, 8}},
    {3, 5, {0, 0, 3, 4, 5, 0, 0, 0}},
    {0, 8, {0, 0, 3, 4, 5, 6, 8, 10}},
    {1, 8, {0, 1, 2, 2, 5, 5, 7, 9}},
    {2, 8, {0, 0, 3, 4, 5, 6, 6, 8}},
    {3, 5, {0, 1, 2, 2, 5, 0, 0, 0}},
};

}  // namespace bandjet::decode
