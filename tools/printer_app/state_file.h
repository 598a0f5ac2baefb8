// The server's state file, replaced whole on every save so a crash or a kill never leaves it cut.
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <mutex>
#include <string>

namespace bandjet::printer_app {

// Where the state lives for this user, as PAPPL's main loop would put it: SNAP_COMMON, then
// /var/lib for root, then XDG_CONFIG_HOME, then ~/.config, then the temporary folder.
std::string DefaultStatePath(const std::string& baseName);

struct StateSaver {
    std::string path;
    std::atomic<bool> pending{false};  // a save waits for the printers to be idle
    std::mutex saving;
};

// PAPPL save callback; data is the StateSaver. PAPPL writes the state into a new private file
// beside the state file, which is flushed to disk and then renamed over the old one.
//
// PAPPL's save holds the system's lock while it takes each printer's, and its handling of a cut
// upload holds a printer's while it waits for the system's: the two together deadlock. So while a
// printer has active jobs (an upload is one) the save only is noted, and SavePendingState makes it
// once they are idle; the last save, when the system has stopped running, is made at once.
bool SaveStateWhole(pappl_system_t* system, void* data);

// Removes the new files of saves that a killed server left unfinished beside the state file.
void RemoveUnfinishedSaves(const std::string& path);

// Makes a save noted while printers were busy, once none has an active job.
void SavePendingState(pappl_system_t* system, StateSaver& saver);

}  // namespace bandjet::printer_app
