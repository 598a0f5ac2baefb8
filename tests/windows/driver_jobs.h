// Complete print jobs run through the module's calls only, as a printer driver runs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_calls.h"

struct DriverJob {
    const char* name;
    int16_t keyParts[6];  // keyPartA .. keyPartF
    bool pageMode;
    int16_t lineWidth;
    int16_t bitsPerPixel;  // of every source plane in the selected mode
    int16_t sourcePlanes;
    int pages;
    int linesPerPage;
    int feedLines;  // page mode: the line count given to every form feed
};

extern const DriverJob kDriverJobs[];
extern const int kDriverJobCount;

// Runs the whole job, from OutputOpen to OutputClose, and appends every chunk to stream in
// the order the calls return them. Returns an empty string, or what went wrong.
std::string RunDriverJob(const OutputCalls& calls, const DriverJob& job, std::vector<uint8_t>* stream);

// Checks the calls that need no job: the legacy entries and OutputOpen's refusals.
std::string CheckFixedAnswers(const OutputCalls& calls);
