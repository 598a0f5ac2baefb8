// The job's output: standard output, or a temporary file beside the target that is renamed into
// place only when the job succeeded, so a failed job never leaves a partial stream behind.
#pragma once

#include <cstdio>
#include <string>

namespace bandjet::print {

struct OutputFile {
    std::string path;      // the target, "-" for standard output
    std::string tempPath;  // where the bytes go until the commit
    std::FILE* file = nullptr;
};

// Opens the output; returns an error naming the file, or "".
std::string OpenOutput(const std::string& path, OutputFile* output);

// Closes the temporary file and renames it to the target; returns an error, or "".
std::string CommitOutput(OutputFile* output);

// Closes and removes the temporary file.
void DiscardOutput(OutputFile* output);

}  // namespace bandjet::print
