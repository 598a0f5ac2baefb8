// The server's state file, replaced whole on every save so a crash or a kill never leaves it cut.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace bandjet::printer_app {

// Where the state lives for this user, as PAPPL's main loop would put it: SNAP_COMMON, then
// /var/lib for root, then XDG_CONFIG_HOME, then ~/.config, then the temporary folder.
std::string DefaultStatePath(const std::string& baseName);

// PAPPL save callback; data is the state file's path (a std::string). PAPPL writes the state into
// a new private file beside it, which is flushed to disk and then renamed over the old one.
bool SaveStateWhole(pappl_system_t* system, void* data);

}  // namespace bandjet::printer_app
