// The fourteen calls of the output module, found by name in a loaded library, as a driver does.
#pragma once

#include <string>

#include "bandjet/output.h"

struct OutputCalls {
    int16_t (*open)(OutputHandle*);
    int16_t (*initTwo)(OutputHandle*, const PrintSettings*, int16_t);
    int16_t (*initPart)(OutputHandle*, const PrintSettings*);
    int16_t (*produceThree)(OutputHandle*, const RasterLine*, const OutputChunkList**);
    int16_t (*flushThree)(OutputHandle*, const OutputChunkList**);
    int16_t (*formFeedThree)(OutputHandle*, const OutputChunkList**, int32_t);
    int16_t (*completeThree)(OutputHandle*);
    void (*close)(OutputHandle*);
    int16_t (*legacy[6])(void);  // OutputInit .. OutputComplete
};

// Loads the library at path and looks up every call. On failure error names what is missing.
bool LoadOutputCalls(const char* path, OutputCalls* calls, std::string* error);
