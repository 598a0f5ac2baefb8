// The signal handlers of a job. A handler may only call what is safe in a signal, so the paths
// wait in fixed buffers, and a slot is marked in use only once its path is complete. These few
// statics are the command's only state outside its records: a signal handler has no other way
// to find them.
#include "bandjet/interrupt.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace bandjet::cli {
namespace {

constexpr int kSlots = 2;
constexpr size_t kMaxPath = 4096;

char slotPaths[kSlots][kMaxPath];
volatile std::sig_atomic_t slotInUse[kSlots];
volatile std::sig_atomic_t clearLine;
volatile std::sig_atomic_t deferring;
volatile std::sig_atomic_t stopSignal;

void SetDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void OnSignal(int signal) {
    // The first signal of a job is left for the job to act on at its next line, or in the read
    // it waits in; a second one, while the first waits (an output may block for as long as it
    // likes), takes the immediate path.
    if (deferring && stopSignal == 0) {
        stopSignal = signal;
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (slotInUse[i]) unlink(slotPaths[i]);
    }
    // Carriage return and erase to the end of the line take any progress line away.
    if (clearLine) {
        const ssize_t ignored = write(STDERR_FILENO, "\r\x1b[K", 4);
        (void)ignored;
    }
    // The signal is blocked while its handler runs; raised again now, it ends the command by
    // its default action as soon as the handler returns.
    SetDefault(signal);
    raise(signal);
}

}  // namespace

void CatchInterrupts() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    clearLine = isatty(STDERR_FILENO) ? 1 : 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        action.sa_handler = OnSignal;
        // Writes carry on after a recorded signal; the job looks at the flag itself, and its
        // inputs wait in polls, which a signal interrupts whatever this flag says.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // The other two wait while one handler runs, so the files are removed once.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGHUP);
        sigaction(signal, &action, nullptr);
    }
}

void HoldInterrupts(bool hold) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &signals, nullptr);
}

void RemoveOnInterrupt(TemporaryFile which, const std::string& path) {
    const int slot = static_cast<int>(which);
    slotInUse[slot] = 0;
    if (path.empty() || path.size() >= kMaxPath) return;
    std::memcpy(slotPaths[slot], path.c_str(), path.size() + 1);
    slotInUse[slot] = 1;
}

const volatile std::sig_atomic_t* StopBetweenLines(bool on) {
    deferring = on ? 1 : 0;
    return &stopSignal;
}

void EndBySignal(int signal) {
    SetDefault(signal);
    HoldInterrupts(false);
    raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace bandjet::cli
