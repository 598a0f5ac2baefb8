// The profile folder: its listing when the server starts, the reading of a listed profile, and
// the check of requests that set a printer's profile.
#include "printer_app/profile_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bandjet::printer_app {
namespace {

const ProfileFolder* gProfiles = nullptr;

// IPP keywords are at most 255 bytes; a name this long leaves room for nothing silly.
constexpr size_t kMaxNameLength = 200;

bool EndsWithProfileSuffix(const std::string& name) {
    if (name.size() < 5) return false;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".icc" || suffix == ".icm";
}

// A folder opened for reading its entries, never a link.
int OpenFolder(const std::string& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the request sets the profile default to something the printers do not offer.
bool SetsUnofferedProfile(const ProfileFolder& profiles, ipp_attribute_t* attribute) {
    const ipp_tag_t tag = ippGetValueTag(attribute);
    if (ippGetCount(attribute) != 1 || (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME && tag != IPP_TAG_NAMELANG)) {
        return true;
    }
    const char* value = ippGetString(attribute, 0, nullptr);
    return value == nullptr || !ProfileOffered(profiles, value);
}

}  // namespace

bool IsProfileFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name[0] == '.' || !EndsWithProfileSuffix(name)) return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    return name != kNoOutputProfile;
}

std::string OpenProfileFolder(ProfileFolder* profiles, const char* folder) {
    const std::string option = std::string("colour-profile-folder ") + folder;
    char* real = realpath(folder, nullptr);
    if (real == nullptr) return option + ": " + std::strerror(errno);
    profiles->folder = real;
    std::free(real);
    const int fd = OpenFolder(profiles->folder);
    if (fd < 0) return option + ": " + (errno == ENOTDIR ? std::string("not a folder") : std::strerror(errno));
    DIR* entries = fdopendir(fd);
    if (entries == nullptr) {
        close(fd);
        return option + ": " + std::strerror(errno);
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info = {};
        if (fstatat(dirfd(entries), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
            if (EndsWithProfileSuffix(name)) profiles->skipped.push_back(name + ": not a regular file (links are not followed)");
            continue;
        }
        if (!IsProfileFileName(name)) {
            if (EndsWithProfileSuffix(name)) {
                profiles->skipped.push_back(name + ": the name is not a keyword (letters, digits, '-', '_' and '.')");
            }
            continue;
        }
        names.push_back(name);
    }
    closedir(entries);
    std::sort(names.begin(), names.end());
    if (names.size() > kMaxListedProfiles) {
        profiles->skipped.push_back(std::to_string(names.size() - kMaxListedProfiles) + " profiles after " +
                                    names[kMaxListedProfiles - 1] + ": more than " +
                                    std::to_string(kMaxListedProfiles) + " are not offered");
        names.resize(kMaxListedProfiles);
    }
    profiles->names = std::move(names);
    return {};
}

bool ProfileOffered(const ProfileFolder& profiles, const std::string& name) {
    return name == kNoOutputProfile || std::find(profiles.names.begin(), profiles.names.end(), name) != profiles.names.end();
}

std::string ReadOfferedProfile(const ProfileFolder& profiles, const std::string& name, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (name == kNoOutputProfile || !ProfileOffered(profiles, name) || !IsProfileFileName(name)) {
        return name + " is not one of the offered profiles";
    }
    const int folder = OpenFolder(profiles.folder);
    if (folder < 0) return "the profile folder cannot be opened: " + std::string(std::strerror(errno));
    // Non-blocking, so a FIFO put in the file's place cannot stall the job; it is refused below.
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    close(folder);
    if (fd < 0) {
        return name + ": " + (openError == ELOOP ? std::string("a link; links are not followed") : std::strerror(openError));
    }
    struct stat info = {};
    std::string error;
    if (fstat(fd, &info) != 0) {
        error = name + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = name + ": not a regular file";
    } else if (info.st_size > kMaxProfileBytes) {
        error = name + ": larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB";
    }
    if (error.empty()) {
        bytes->resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        // A file that shrank while it was read is taken as far as it went; Little CMS judges it.
        bytes->resize(done);
    }
    close(fd);
    if (!error.empty()) bytes->clear();
    return error;
}

void AddProfileAttributes(const ProfileFolder& profiles, ipp_t* attributes) {
    std::vector<const char*> values = {kNoOutputProfile};
    for (const std::string& name : profiles.names) values.push_back(name.c_str());
    const std::string supported = std::string(kOutputProfileAttribute) + "-supported";
    const std::string fallback = std::string(kOutputProfileAttribute) + "-default";
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(values.size()),
                  nullptr, values.data());
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, fallback.c_str(), nullptr, kNoOutputProfile);
}

void RegisterProfileFolder(const ProfileFolder* profiles) { gProfiles = profiles; }

void RefuseUnofferedProfile(ipp_t* request) {
    const ipp_op_t operation = ippGetOperation(request);
    if (operation != IPP_OP_SET_PRINTER_ATTRIBUTES && operation != IPP_OP_CREATE_PRINTER) return;
    const std::string name = std::string(kOutputProfileAttribute) + "-default";
    const ProfileFolder& profiles = OfferedProfiles();
    std::vector<ipp_attribute_t*> refused;
    for (ipp_attribute_t* attribute = ippFirstAttribute(request); attribute != nullptr;
         attribute = ippNextAttribute(request)) {
        const char* attributeName = ippGetName(attribute);
        if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER || attributeName == nullptr || name != attributeName) continue;
        if (SetsUnofferedProfile(profiles, attribute)) refused.push_back(attribute);
    }
    // PAPPL refuses an attribute outside the printer group; at the end of the request, after the
    // printer group, the groups stay in order and the refusal names the attribute.
    for (ipp_attribute_t* attribute : refused) {
        ipp_attribute_t* moved = ippCopyAttribute(request, attribute, 0);
        if (moved == nullptr) {
            // Out of memory for the copy: the attribute is refused where it stands.
            ippSetGroupTag(request, &attribute, IPP_TAG_UNSUPPORTED_GROUP);
            continue;
        }
        ippDeleteAttribute(request, attribute);
        ippSetGroupTag(request, &moved, IPP_TAG_UNSUPPORTED_GROUP);
    }
}

const ProfileFolder& OfferedProfiles() {
    static const ProfileFolder kNone;
    return gProfiles != nullptr ? *gProfiles : kNone;
}

}  // namespace bandjet::printer_app
