// A private folder for one test's files: made with mkdtemp under TMPDIR (else /tmp), so two test
// runs on one machine never share one, and removed with all it holds when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace bandjet::testing {

// Makes a new private folder whose name starts with prefix and sets *folder to its path; returns
// "" or why it cannot. The caller removes it (a test keeps a failed server's folder to read).
std::string MakeScratchFolder(const std::string& prefix, std::string* folder);

class ScratchFolder {
public:
    // The folder's name starts with prefix; throws std::runtime_error when it cannot be made.
    explicit ScratchFolder(const std::string& prefix = "bandjet");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    // The path of name inside the folder.
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

}  // namespace bandjet::testing
