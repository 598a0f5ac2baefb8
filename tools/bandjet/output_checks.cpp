/*
 * Decides by file identity rather than spelling whether planned outputs collide, and whether a
 * path is a terminal. FindOverwrite resolves each output once, then checks them in order against
 * the inputs and the outputs before them, and returns a ready message for the first clash. Nothing
 * is kept between calls, so an answer describes the files as they were at that moment.
 */
#include "bandjet/output_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace bandjet::cli {
namespace {

// A file as the system knows it; a name that does not exist yet is known by its full path.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string fullPath;
};

// "-" is looked up through its descriptor, so input redirected from a file carries that file's
// device and inode. If that lookup fails, the identity stays blank and matches nothing.
FileIdentity Identify(const std::string& path, int standardStream) {
    FileIdentity id;
    struct stat status;
    const int got = path == "-" ? fstat(standardStream, &status) : stat(path.c_str(), &status);
    if (got == 0) {
        id.exists = true;
        id.device = status.st_dev;
        id.inode = status.st_ino;
    } else if (path != "-") {
        std::error_code error;
        // Made absolute first, so that in /work both out.png and /work/out.png give the same text
        // before the file exists.
        id.fullPath = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error).string();
    }
    return id;
}

bool Same(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    // An empty path means the lookup failed, and two failures must not pass for one file.
    return !a.exists && !b.exists && !a.fullPath.empty() && a.fullPath == b.fullPath;
}

std::string Describe(const std::string& path, bool output) {
    if (path == "-") return output ? "standard output" : "standard input";
    return "'" + path + "'";
}

}  // namespace

std::string FindOverwrite(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& outputs) {
    // /dev/null swallows anything, however many write to it.
    const FileIdentity null = Identify("/dev/null", -1);
    std::vector<FileIdentity> written;
    for (const PlannedOutput& output : outputs) written.push_back(Identify(output.path, STDOUT_FILENO));
    for (size_t o = 0; o < outputs.size(); ++o) {
        if (Same(written[o], null)) continue;
        for (const std::string& input : inputs) {
            if (!Same(written[o], Identify(input, STDIN_FILENO))) continue;
            const std::string what = input == "-" ? "standard input" : "the input " + Describe(input, false);
            return outputs[o].option + " " + Describe(outputs[o].path, true) + " would overwrite " + what;
        }
        // Looking only at earlier outputs meets each pair once and names them in the order given.
        for (size_t other = 0; other < o; ++other) {
            if (outputs[o].path == "-" && outputs[other].path == "-") {
                return outputs[other].option + " - and " + outputs[o].option + " - would both write to standard output";
            }
            if (!Same(written[o], written[other])) continue;
            return outputs[other].option + " " + Describe(outputs[other].path, true) + " and " + outputs[o].option +
                   " " + Describe(outputs[o].path, true) + " are the same file; give each its own";
        }
    }
    return {};
}

bool IsTerminal(const std::string& path) {
    if (path == "-") return isatty(STDOUT_FILENO) != 0;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for a carrier.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool terminal = isatty(fd) != 0;
    close(fd);
    return terminal;
}

}  // namespace bandjet::cli
