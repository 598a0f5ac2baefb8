// The seven plane-set forms, which colour modes each one occurs in, and the planes of each mode.
#pragma once

#include <cstdint>
#include <string>

#include "decode/stream_decoder.h"

namespace bandjet::decode {

struct PlaneSetForm {
    const char* name;           // "C M Y K"
    int planeSet;               // 1 K, 2 k, 3 K k, 4 all planes of the mode
    int count;
    uint8_t letters[kMaxPlanes];
    unsigned modeMask;          // bit m: occurs in colour mode m
};

inline constexpr int kFormCount = 7;
extern const PlaneSetForm kPlaneSetForms[kFormCount];

// Index into kPlaneSetForms of the letters, or -1 when they name no plane set.
int FindPlaneSetForm(const uint8_t* letters, int count);

inline constexpr unsigned kAllModes = 0x3E;  // colour modes 1 to 5

// "C M Y K" for any letters, even those of no plane set.
std::string LetterList(const uint8_t* letters, int count);

}  // namespace bandjet::decode
