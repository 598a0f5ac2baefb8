// The print mode a job runs in, as the driver sees it: settings values, colour mode and the
// format of every plane it hands over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bandjet/output.h"

namespace bandjet::print {

// The planes a raster line hands the module, as the public header counts them.
inline constexpr int kMaxSourcePlanes = OutputMaxSourcePlanes;
inline constexpr int kSettingsValues = 6;  // keyPartA .. keyPartF, the six that select a mode

struct PlaneFormat {
    const char* letter;  // "C", "M", "Y", "K" or "k"; in colour mode 5 the source of X and X'
    int bitsPerPixel;    // 1, 2 or 4
    int levelCount;      // values 0 to levelCount - 1
};

struct PrintMode {
    int32_t index = -1;
    int16_t settings[kSettingsValues] = {};
    int colorMode = 0;
    int sourcePlanes = 0;
    int streamBitsPerPixel = 0;  // of the planes in the stream; colour mode 5's split planes are 4
    PlaneFormat planes[kMaxSourcePlanes] = {};
};

// The chart's and every job's mode unless told otherwise: colour mode 1, layout with 6, 6, 4 and
// 4 levels at 4 bits per pixel.
inline constexpr int32_t kDefaultModeIndex = 2;

// Fills the mode of a table index; false when the index lies outside the table or is unsupported.
bool DescribeMode(int32_t index, PrintMode* mode);

// The supported indexes, in table order (287 of them).
std::vector<int32_t> SupportedModeIndexes();

// The lowest supported index whose stream is the same as this one's for every page: the module
// reads nothing of a mode but its table entry, so modes with equal entries print alike.
int32_t SameStreamAs(int32_t index);

// Up to count supported indexes closest to the given one: fewest differing key digits first,
// then the nearest index.
std::vector<int32_t> NearestSupported(int32_t index, int count);

// The highest index of the mode table (3671): indexes run from 0 to it.
int32_t LastModeIndex();

// Parses "--mode INDEX" text into an index 0 to LastModeIndex(); returns an error message or "".
std::string ParseModeIndex(const std::string& text, int32_t* index);

// The table index of six settings values, keyPartA first; returns an error message or "".
std::string IndexOfSettings(const int16_t settings[kSettingsValues], int32_t* index);

// Parses "A,B,C,D,E,F" settings values into their table index; returns an error message or "".
std::string ParseModeSettings(const std::string& text, int32_t* index);

// "C:4b/6 M:4b/6 Y:4b/4 k:4b/4"; colour mode 5 names both planes a source feeds ("C/C':4b/8").
std::string DescribePlanes(const PrintMode& mode);

// "A,B,C,D,E,F" of an index.
std::string SettingsText(int32_t index);

// The refusal of an unsupported index, naming the nearest supported ones.
std::string UnsupportedModeMessage(int32_t index);

}  // namespace bandjet::print
