/*
 * Makes uniquely named temporary folders and deletes them recursively; the class builds on the
 * free function and turns its returned message into an exception.
 */
#include "scratch_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace bandjet::testing {

std::string MakeScratchFolder(const std::string& prefix, std::string* folder) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the X's in place, so pattern must be writable and afterwards holds the real
    // path.
    if (mkdtemp(pattern.data()) == nullptr) return "cannot make a folder like " + pattern;
    *folder = pattern;
    return {};
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string folder;
    if (std::string error = MakeScratchFolder(prefix, &folder); !error.empty()) throw std::runtime_error(error);
    folder_ = folder;
}

ScratchFolder::~ScratchFolder() {
    // Passing an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace bandjet::testing
