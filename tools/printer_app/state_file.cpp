// The state file's place and its whole-file saving.
#include "printer_app/state_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bandjet::printer_app {
namespace {

// Null counts as no folder, so getenv results can be passed straight in. stat follows links, so a
// link to a folder counts as one.
bool IsFolder(const char* path) {
    struct stat info = {};
    return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// fsync acts on the file and not on the descriptor, so opening the path again also flushes what
// PAPPL wrote through a descriptor of its own.
bool SyncPath(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Whether any printer has an active job, asked without ever holding the system's lock while a
// printer's is taken.
bool PrintersBusy(pappl_system_t* system) {
    // IDs run from 1 to one below the next free one: with next at 4, printers 1, 2 and 3 are
    // asked. The ID of a deleted printer finds null and is passed over.
    const int next = papplSystemGetNextPrinterID(system);
    for (int id = 1; id < next; ++id) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
        if (printer != nullptr && papplPrinterGetNumberOfActiveJobs(printer) > 0) return true;
    }
    return false;
}

bool SaveNow(pappl_system_t* system, StateSaver& saver) {
    // PAPPL's save callback and the stop thread can both get here; one save ends before the next
    // begins, so an older state is not renamed over a newer one.
    std::lock_guard<std::mutex> guard(saver.saving);
    // Cleared before the state is written, so a change noted during this save sets it again and
    // gets a save of its own.
    saver.pending = false;
    const std::string& path = saver.path;
    // The new file goes in the same folder because rename replaces a file in one step only within
    // one file system. RemoveUnfinishedSaves looks for this name pattern, so the two must change
    // together.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state beside %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    fchmod(fd, 0600);
    // PAPPL opens the file by its name, so the descriptor is not needed further.
    close(fd);
    const size_t slash = path.find_last_of('/');
    // "x.state" gives ".", "/x.state" gives "/" and "/a/x.state" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // The order matters: the contents must be on disk before the rename, or a power cut could
    // leave the state file's name on an empty or partial file. A step that fails stops the ones
    // after it, so the old state file stays as it was.
    const bool saved = papplSystemSaveState(system, temporary.c_str()) && SyncPath(temporary, O_RDONLY) &&
                       rename(temporary.c_str(), path.c_str()) == 0;
    if (!saved) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state to %s: %s", path.c_str(), std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    // The rename is a change to the folder, which needs its own flush to outlast a power cut. The
    // new state is already in place, so a failure here does not fail the save.
    SyncPath(folder, O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace

std::string DefaultStatePath(const std::string& baseName) {
    const char* snap = std::getenv("SNAP_COMMON");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Once SNAP_COMMON is set there is no fallback: if it is not a folder the result is empty, and
    // SetUpSystem refuses to start.
    if (snap != nullptr) return IsFolder(snap) ? std::string(snap) + "/" + baseName + ".state" : std::string();
    if (getuid() == 0) {
        mkdir("/var/lib", 0755);
        return "/var/lib/" + baseName + ".state";
    }
    if (IsFolder(xdg)) return std::string(xdg) + "/" + baseName + ".state";
    if (home != nullptr) {
        const std::string config = std::string(home) + "/.config";
        mkdir(config.c_str(), 0700);
        if (IsFolder(config.c_str())) return config + "/" + baseName + ".state";
    }
    // The user ID keeps users who share the temporary folder apart: "printer" for user 1000
    // becomes "printer1000.state".
    return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".state";
}

bool SaveStateWhole(pappl_system_t* system, void* data) {
    auto& saver = *static_cast<StateSaver*>(data);
    // A save that is put off still returns true. The stop thread finds the pending flag on one of
    // its 200 ms ticks and writes the state then.
    if (papplSystemIsRunning(system) && PrintersBusy(system)) {
        saver.pending = true;
        return true;
    }
    return SaveNow(system, saver);
}

void RemoveUnfinishedSaves(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // mkstemp's names: the state file's name, a dot and six characters.
    const std::string prefix = path.substr(slash + 1) + ".";
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        // Both length and prefix must match: for "x.state", the file "x.state.aB3dE9" goes, while
        // "x.state" itself and "x.state.old" stay.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            unlinkat(dirfd(entries), name.c_str(), 0);
        }
    }
    closedir(entries);
}

void SavePendingState(pappl_system_t* system, StateSaver& saver) {
    // The flag is tested first, so a tick with nothing to save asks no printer. While a printer is
    // busy the flag stays set for a later tick.
    if (saver.pending && !PrintersBusy(system)) SaveNow(system, saver);
}

}  // namespace bandjet::printer_app
