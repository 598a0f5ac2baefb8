// Ctrl-C, SIGTERM and SIGHUP. While the job runs they stop it between lines, so it removes its
// temporary files and a direct output ends on a whole page; at any other time (reading the
// inputs, waiting for a pipe's reader, writing the preview) they remove the temporary files at
// once. Either way the command then ends by the signal itself, which shells report as 130,
// 143 and 129, and the progress line is cleared.
#pragma once

#include <csignal>
#include <string>

namespace bandjet::cli {

// The files an interrupted command must not leave behind: the stream's and the preview's.
enum class TemporaryFile { Stream = 0, Preview = 1 };

// Installs the handlers; a signal that was ignored when the command started (nohup, a
// background job of a shell) stays ignored. Writes to a pipe whose reader is gone, or past the
// file size limit, then fail with their reason instead of killing the command unannounced.
void CatchInterrupts();

// Holds the signals back (true) while a temporary file is made and named, and lets them in
// again (false), so none comes between the two.
void HoldInterrupts(bool hold);

// Names the file to remove on an interrupt ("" names none), until it is renamed into place.
void RemoveOnInterrupt(TemporaryFile which, const std::string& path);

// From StopBetweenLines(true) to StopBetweenLines(false) a signal is only recorded in the flag
// returned, for the job to stop at its next line and clean up itself; the inputs' reads watch
// the flag too, so a job waiting for input stops at once. A second signal while the first is
// still recorded (a write may wait on its reader for as long as it likes) ends the command at
// once, as at any other time.
const volatile std::sig_atomic_t* StopBetweenLines(bool on);

// Ends the command by the signal, as it would have ended without a handler.
[[noreturn]] void EndBySignal(int signal);

}  // namespace bandjet::cli
