// Ctrl-C, SIGTERM and SIGHUP during a job: the temporary files are removed, the progress line
// is cleared, and the command exits 128 plus the signal's number (130, 143, 129), as shells
// report a job ended by a signal.
#pragma once

#include <string>

namespace bandjet::cli {

// The files an interrupted job must not leave behind: the stream's and the preview's.
enum class TemporaryFile { Stream = 0, Preview = 1 };

// Installs the handlers; a signal that was ignored when the command started (nohup, a
// background job of a shell) stays ignored.
void CatchInterrupts();

// Holds the signals back (true) while a temporary file is made and named, and lets them in
// again (false), so none comes between the two.
void HoldInterrupts(bool hold);

// Names the file to remove on an interrupt ("" names none), until it is renamed into place.
void RemoveOnInterrupt(TemporaryFile which, const std::string& path);

}  // namespace bandjet::cli
