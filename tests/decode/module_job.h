// Runs a whole job through the module's exported calls and collects the stream it hands back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::testing {

struct SourcePlane {
    bool null = false;           // pass a null data pointer
    std::vector<uint8_t> data;   // packed line, at least the window's bytes
    int16_t width = 0;
    int16_t left = 0;
    int16_t right = 0;
};

struct SourceLine {
    int32_t lineNumber = 0;
    std::vector<SourcePlane> planes;  // sourcePlaneCount entries
};

struct SourcePage {
    std::vector<SourceLine> lines;
    int32_t feedLines = 0;  // page mode: the form feed's line count
};

struct JobResult {
    std::vector<uint8_t> stream;
    std::string failure;  // the call that failed and its status, empty on success
};

JobResult RunModuleJob(int32_t modeIndex, bool pageMode, int16_t lineWidth,
                       const std::vector<SourcePage>& pages);

}  // namespace bandjet::testing
