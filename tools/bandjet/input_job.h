// bandjet print's job over its inputs (files, or the test chart drawn as it is read): every page
// of every input read, scaled, separated, halftoned and handed to the module a row at a time, so
// memory holds one row of a page (or, for the few layouts that need it, one band of rows)
// whatever the number and size of the pages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "images/image_source.h"
#include "images/picture_size.h"
#include "print/line_job.h"

namespace bandjet::print {

// A page as printed, and where its commands lie in the stream.
struct PrintedPage {
    int32_t width = 0;
    int32_t height = 0;
    uint64_t streamStart = 0;
    uint64_t streamEnd = 0;
    std::string input;   // the name of the input it came from, for messages
    int32_t number = 0;  // its page number within that input
    std::string sizing;  // why it has its size (PictureSize::reason); empty at its own size
};

// How each page is sized and checked: the size it is printed at, from its header (empty keeps its
// own), and why a page of a size cannot be printed (empty: the mode's limits only). open opens an
// input the command makes itself (the test chart, a page drawn on request) into a source; empty,
// every input is a file and "-" standard input.
struct PageSizing {
    std::function<images::PictureSize(const images::PageHeader& page)> size;
    std::function<std::string(int32_t width, int64_t height, int32_t number)> problem;
    std::function<std::string(images::ImageSource& source, const std::string& input)> open;
};

struct InputJob {
    JobResult result;
    std::vector<PrintedPage> pages;
    // With options.colour: each page's colour path ("NAME page N: ...") and every profile that
    // could not be used, the page printed as if it carried none.
    std::vector<std::string> colourNotes;
    std::vector<std::string> colourWarnings;
    double readSeconds = 0;   // reading, decoding and scaling the inputs
    double printSeconds = 0;  // separating, halftoning, the module and writing the stream
};

// Opens every input and reads its first page's header, so a missing file, a format that is not
// read or a page too large is found before the job starts. Sets *jobWidth to the widest first
// page; returns the reason an input cannot be printed, or "".
std::string CheckInputs(const JobOptions& options, const std::vector<std::string>& inputs, const PageSizing& sizing,
                        int32_t* jobWidth);

// Runs the whole job; out receives the stream. The error names the input where one is at fault,
// and counts its pages within that input.
std::string RunInputJob(const JobOptions& options, const std::vector<std::string>& inputs, const PageSizing& sizing,
                        int32_t jobWidth, std::FILE* out, InputJob* run);

}  // namespace bandjet::print
