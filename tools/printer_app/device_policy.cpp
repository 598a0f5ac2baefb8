// The device policy and the device URI schemes. A file device is opened one path component at a
// time below the folder, never following a link, so neither ".." nor a link (even one swapped in
// after the printer was made) leads a printer out of the folder the administrator named.
#include "printer_app/device_policy.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

// PAPPL's own schemes. PAPPL adds them only when no scheme is registered yet, so once the
// application registers its file scheme it adds these itself; libpappl exports them for that.
extern "C" void _papplDeviceAddNetworkSchemes(void);
extern "C" void _papplDeviceAddUSBScheme(void);

namespace bandjet::printer_app {
namespace {

constexpr const char* kNoDiscovery =
    "Network discovery is unavailable: no DNS-SD daemon (Avahi) is running.";
// A folder device names each job's file after the job; this many tries find a free name.
constexpr int kMaxNameTries = 10000;

const DevicePolicy* gPolicy = nullptr;

struct ParsedPath {
    std::string error;       // "" when the path is usable
    int parent = -1;         // the folder holding the last component, open
    std::string last;        // "" when the device is the policy's folder itself
    struct stat info = {};   // of the last component, when it exists
    bool exists = false;
};

void CloseParsed(ParsedPath& parsed) {
    if (parsed.parent >= 0) close(parsed.parent);
    parsed.parent = -1;
}

// The local path of a file:// URI, without its options, or "" when the URI is not one.
std::string FilePath(const char* uri) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (uri == nullptr ||
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        std::strcmp(scheme, "file") != 0 || (host[0] != '\0' && std::strcmp(host, "localhost") != 0)) {
        return {};
    }
    if (char* options = std::strchr(resource, '?')) *options = '\0';
    return resource;
}

// Walks from the policy's folder to the parent of the path's last component.
ParsedPath ParsePath(const DevicePolicy& policy, const std::string& path) {
    ParsedPath parsed;
    if (policy.fileFolder.empty()) {
        parsed.error = "file devices are turned off (the server option file-device-folder turns them on)";
        return parsed;
    }
    const auto inside = [&path](const std::string& folder) {
        return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
               (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
    };
    const std::string& folder = inside(policy.fileFolder) ? policy.fileFolder : policy.fileFolderResolved;
    if (!inside(folder)) {
        parsed.error = "the file is not inside " + policy.fileFolder;
        return parsed;
    }
    parsed.parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parsed.parent < 0) {
        parsed.error = folder + ": " + std::strerror(errno);
        return parsed;
    }
    size_t start = folder.size();
    while (start < path.size()) {
        while (start < path.size() && path[start] == '/') ++start;
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        start = end;
        if (component.empty()) break;
        if (component == "." || component == "..") {
            parsed.error = "the path may not contain \".\" or \"..\"";
            CloseParsed(parsed);
            return parsed;
        }
        size_t next = end;
        while (next < path.size() && path[next] == '/') ++next;
        if (next >= path.size()) {
            parsed.last = component;
            break;
        }
        const int child = openat(parsed.parent, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            parsed.error = "cannot enter " + component + ": " +
                           (errno == ELOOP || errno == ENOTDIR ? "not a folder (links are not followed)"
                                                               : std::strerror(errno));
            CloseParsed(parsed);
            return parsed;
        }
        close(parsed.parent);
        parsed.parent = child;
    }
    if (!parsed.last.empty()) {
        if (fstatat(parsed.parent, parsed.last.c_str(), &parsed.info, AT_SYMLINK_NOFOLLOW) == 0) {
            parsed.exists = true;
            if (S_ISLNK(parsed.info.st_mode)) {
                parsed.error = parsed.last + " is a link; links are not followed";
            } else if (!S_ISREG(parsed.info.st_mode) && !S_ISDIR(parsed.info.st_mode) &&
                       !S_ISFIFO(parsed.info.st_mode) && !S_ISCHR(parsed.info.st_mode)) {
                parsed.error = parsed.last + " is neither a file nor a folder";
            }
        } else if (errno != ENOENT) {
            parsed.error = parsed.last + ": " + std::strerror(errno);
        }
    }
    if (!parsed.error.empty()) CloseParsed(parsed);
    return parsed;
}

// A job's file in a folder device: the job's name made safe, and a number that makes it new.
int CreateJobFile(int folder, const char* jobName) {
    std::string name = jobName != nullptr && jobName[0] != '\0' ? jobName : "job";
    if (name.size() > 100) name.resize(100);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < ' ' || u >= 0x7f || c == '/' || c == '\\') c = '_';
    }
    if (name[0] == '.') name[0] = '_';
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string file = name + "-" + std::to_string(n) + ".prn";
        const int fd = openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool FileOpen(pappl_device_t* device, const char* uri, const char* jobName) {
    if (gPolicy == nullptr) return false;
    const std::string path = FilePath(uri);
    ParsedPath parsed = ParsePath(*gPolicy, path);
    if (!parsed.error.empty()) {
        papplDeviceError(device, "Cannot open %s: %s.", uri, parsed.error.c_str());
        return false;
    }
    int fd = -1;
    if (parsed.last.empty() || (parsed.exists && S_ISDIR(parsed.info.st_mode))) {
        const int folder = parsed.last.empty()
                               ? dup(parsed.parent)
                               : openat(parsed.parent, parsed.last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            fd = CreateJobFile(folder, jobName);
            close(folder);
        }
    } else {
        const int create = parsed.exists ? 0 : O_CREAT | O_EXCL;
        fd = openat(parsed.parent, parsed.last.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | create, 0600);
    }
    const int openError = errno;
    CloseParsed(parsed);
    if (fd < 0) {
        papplDeviceError(device, "Cannot open %s: %s.", uri, std::strerror(openError));
        return false;
    }
    auto* data = new (std::nothrow) int(fd);
    if (data == nullptr) {
        close(fd);
        return false;
    }
    papplDeviceSetData(device, data);
    return true;
}

void FileClose(pappl_device_t* device) {
    auto* fd = static_cast<int*>(papplDeviceGetData(device));
    if (fd == nullptr) return;
    close(*fd);
    delete fd;
    papplDeviceSetData(device, nullptr);
}

ssize_t FileRead(pappl_device_t*, void*, size_t) { return 0; }

ssize_t FileWrite(pappl_device_t* device, const void* buffer, size_t bytes) {
    auto* fd = static_cast<int*>(papplDeviceGetData(device));
    if (fd == nullptr) return -1;
    const auto* data = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t wrote = write(*fd, data + done, bytes - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            papplDeviceError(device, "Cannot write to the file: %s.", std::strerror(errno));
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(wrote);
    }
    return static_cast<ssize_t>(done);
}

pappl_preason_t FileStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

// Without a daemon, Avahi's client cannot be made and PAPPL's browse would end the process; this
// scheme takes "dnssd" first and only says so. On the add-printer page the note shows as a choice
// that selects no device.
bool NoDiscoveryList(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData) {
    if (errorCb == papplLogDevice) cb(kNoDiscovery, "", "", data);
    if (errorCb != nullptr) errorCb(kNoDiscovery, errorData);
    return false;
}

bool NoDiscoveryOpen(pappl_device_t* device, const char*, const char*) {
    papplDeviceError(device, "%s", kNoDiscovery);
    return false;
}

void NoDiscoveryClose(pappl_device_t*) {}

ssize_t NoDiscoveryWrite(pappl_device_t*, const void*, size_t) { return -1; }

}  // namespace

std::string CheckDeviceUri(const DevicePolicy& policy, const char* uri) {
    if (uri == nullptr) return "no device URI";
    if (std::strncmp(uri, "file:", 5) != 0) {
        if (std::strncmp(uri, "dnssd:", 6) == 0 && !policy.networkDiscovery) return kNoDiscovery;
        return {};
    }
    const std::string path = FilePath(uri);
    if (path.empty()) return "not a local file URI";
    ParsedPath parsed = ParsePath(policy, path);
    CloseParsed(parsed);
    return parsed.error;
}

bool DnssdDaemonAnswers() {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (poll == nullptr) return false;
    int error = 0;
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), static_cast<AvahiClientFlags>(0), nullptr,
                                           nullptr, &error);
    const bool answers = client != nullptr && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING;
    if (client != nullptr) avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return answers;
}

void RegisterDeviceSchemes(const DevicePolicy* policy) {
    gPolicy = policy;
    papplDeviceAddScheme("file", PAPPL_DEVTYPE_FILE, nullptr, FileOpen, FileClose, FileRead, FileWrite, FileStatus,
                         nullptr);
    if (!policy->networkDiscovery) {
        papplDeviceAddScheme("dnssd", PAPPL_DEVTYPE_DNS_SD, NoDiscoveryList, NoDiscoveryOpen, NoDiscoveryClose,
                             FileRead, NoDiscoveryWrite, FileStatus, nullptr);
    }
    _papplDeviceAddNetworkSchemes();
    _papplDeviceAddUSBScheme();
}

}  // namespace bandjet::printer_app
