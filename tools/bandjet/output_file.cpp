// Writing through a temporary file and renaming it on success.
#include "bandjet/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bandjet::print {

namespace {

// Leaves tempPath empty, which is how CommitOutput and DiscardOutput know there is nothing to
// rename or remove.
std::string OpenDirect(const std::string& path, OutputFile* output) {
    output->file = std::fopen(path.c_str(), "wb");
    if (output->file == nullptr) return path + ": " + std::strerror(errno);
    output->owned = true;
    return {};
}

}  // namespace

std::string OpenOutput(const std::string& path, OutputFile* output) {
    output->path = path;
    output->target = path;
    if (path == "-") {
        output->file = stdout;
        // owned stays false, so standard output is later flushed but not closed.
        return {};
    }
    struct stat existing;
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return OpenDirect(path, output);
    struct stat status;
    // stat above followed the link; lstat looks at the link itself.
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return OpenDirect(path, output);  // a link to nothing yet
        // With a link out leading to /data/real, the temporary file is made in /data and the
        // rename replaces real, leaving the link in place.
        output->target = resolved;
        std::free(resolved);
    }
    const std::string& target = output->target;
    // mkstemp writes the chosen name over the X's, so it needs a writable copy. Sharing the
    // target's directory lets rename replace the target in one step.
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its terminating zero
    const int fd = mkstemp(name.data());
    if (fd < 0) return path + ": " + std::strerror(errno);
    // mkstemp makes the file private. A file that replaces another keeps that one's permissions,
    // so a private stream stays private; a new one gets those an ordinary new file gets.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so this puts it back.
    umask(mask);
    // A mask of 022 gives a new file 0666 & ~022 = 0644, while an existing 0600 stays 0600.
    fchmod(fd, exists ? existing.st_mode & 0777 : 0666 & ~mask);
    output->tempPath = name.data();
    output->owned = true;
    output->file = fdopen(fd, "wb");
    if (output->file == nullptr) {
        // Saved because close and unlink may change errno.
        const int error = errno;
        close(fd);
        unlink(output->tempPath.c_str());
        return path + ": " + std::strerror(error);
    }
    return {};
}

// Clears file on each path, so a second commit or a later DiscardOutput does nothing.
std::string CommitOutput(OutputFile* output) {
    if (output->file == nullptr) return {};
    if (output->tempPath.empty()) {
        const bool ok = output->owned ? std::fclose(output->file) == 0 : std::fflush(output->file) == 0;
        output->file = nullptr;
        return ok ? std::string() : output->path + ": " + std::strerror(errno);
    }
    // Closing writes out the last buffered bytes, so it must succeed before the target is
    // replaced; otherwise the old target stays.
    const bool closed = std::fclose(output->file) == 0;
    output->file = nullptr;
    if (!closed || std::rename(output->tempPath.c_str(), output->target.c_str()) != 0) {
        const std::string error = output->path + ": " + std::strerror(errno);
        unlink(output->tempPath.c_str());
        return error;
    }
    return {};
}

std::string RewindOutput(OutputFile* output) {
    // Flushing first keeps old buffered bytes from landing after the cut. Truncating does not move
    // the position, so without the seek new bytes would follow a gap of zeros.
    if (std::fflush(output->file) != 0 || ftruncate(fileno(output->file), 0) != 0 ||
        fseeko(output->file, 0, SEEK_SET) != 0) {
        return output->path + ": " + std::strerror(errno);
    }
    return {};
}

void DiscardOutput(OutputFile* output) {
    if (output->file == nullptr) return;
    if (output->owned) std::fclose(output->file);
    if (!output->tempPath.empty()) unlink(output->tempPath.c_str());
    output->file = nullptr;
}

}  // namespace bandjet::print
