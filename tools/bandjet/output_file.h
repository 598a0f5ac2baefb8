// The job's output: standard output, or a temporary file beside the target that is renamed into
// place only when the job succeeded, so a failed job never leaves a partial stream behind. A
// target that is not a regular file (a printer device, a pipe) is written directly, and a
// symbolic link is followed, so neither is ever replaced by a file.
#pragma once

#include <cstdio>
#include <string>

namespace bandjet::print {

struct OutputFile {
    std::string path;      // as given, "-" for standard output
    std::string target;    // the file the temporary one is renamed to: path, or where its link leads
    std::string tempPath;  // where the bytes go until the commit; empty when written directly
    std::FILE* file = nullptr;
    bool owned = false;    // the file is ours to close (not standard output)
};

// Opens the output; returns an error naming the file, or "".
std::string OpenOutput(const std::string& path, OutputFile* output);

// Closes the temporary file and renames it to the target; returns an error, or "".
std::string CommitOutput(OutputFile* output);

// Empties the temporary file, to be written again from its start; returns an error, or "".
std::string RewindOutput(OutputFile* output);

// Closes and removes the temporary file.
void DiscardOutput(OutputFile* output);

}  // namespace bandjet::print
