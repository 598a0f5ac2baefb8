// Refusing outputs that would destroy what the command reads or writes: an output that is one
// of the inputs, two outputs that are the same file, a picture to a terminal. Files are compared
// by device and inode, so another name for the same file is found too.
#pragma once

#include <string>
#include <vector>

namespace bandjet::cli {

// A file the command will write, and how the user named it in messages ("-o", "--preview").
struct PlannedOutput {
    std::string path;  // "-" for standard output
    std::string option;
};

// Why writing these outputs would overwrite an input ("-" is standard input) or another of the
// outputs, or "".
std::string FindOverwrite(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& outputs);

// True when the path names the terminal: "-" while standard output is one, or a terminal device.
bool IsTerminal(const std::string& path);

}  // namespace bandjet::cli
