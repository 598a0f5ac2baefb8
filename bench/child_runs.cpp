// Starting, pinning and timing the benchmark's programs.
#include "child_runs.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

// Starts a program on a chosen set of processors, waits for it and reports its exit status and
// wall time. RunPinned narrows the calling thread's own affinity, spawns the child, which inherits
// it, then puts the old mask back and polls until the child ends or its time is up. AllowedCpus
// supplies the processor list that PinTo and RunPinned cut to a count through SetOf. HelpMentions
// is built on RunPinned, reading back what the child wrote to scratch files.
extern char** environ;

namespace bandjet::bench {
namespace {

using Clock = std::chrono::steady_clock;

cpu_set_t SetOf(const std::vector<int>& cpus, int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A count beyond the list takes the whole list: with cpus {2, 3, 6}, a count of 2 sets 2 and
    // 3, and a count of 8 sets all three.
    for (int i = 0; i < count && i < static_cast<int>(cpus.size()); ++i) CPU_SET(cpus[i], &set);
    return set;
}

}  // namespace

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    std::vector<int> cpus;
    // A failed query gives an empty list, not an error.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

bool PinTo(const std::vector<int>& cpus, int count) {
    const cpu_set_t set = SetOf(cpus, count);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

ChildRun RunPinned(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::vector<int>& cpus, int cores, const std::string& outputPath,
                   const std::string& errorPath, double timeoutSeconds) {
    // The spawn call wants writable char pointers, so they point into this copy, which must stay
    // unchanged until the child has started.
    std::vector<std::string> strings = argv;
    std::vector<char*> args;
    for (std::string& s : strings) args.push_back(s.data());
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (std::string& s : envStrings) env.push_back(s.data());
    env.push_back(nullptr);
    const std::string out = outputPath.empty() ? "/dev/null" : outputPath;
    const std::string err = errorPath.empty() ? "/dev/null" : errorPath;

    // posix_spawn shares the benchmark's memory until the exec instead of copying its page
    // tables, as fork does: with the pages and references this process holds (hundreds of MB)
    // a fork alone costs tens of milliseconds, which would count as the program's time. The
    // child takes the calling thread's processors, so the thread is pinned around the spawn.
    ChildRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cpu_set_t before;
    const bool restore = sched_getaffinity(0, sizeof before, &before) == 0;
    const cpu_set_t set = SetOf(cpus, cores);
    sched_setaffinity(0, sizeof set, &set);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    if (restore) sched_setaffinity(0, sizeof before, &before);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn keeps the defaults, status -1 and zero seconds.
    if (spawned != 0) return run;
    int status = 0;
    // Polling lets one loop watch both the child and the deadline; the 1 ms sleep means the
    // measured time can run over by about that much.
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::duration<double>(Clock::now() - start).count() > timeoutSeconds) {
            kill(pid, SIGKILL);
            // The killed child is still waited for, so that no zombie stays behind. The result is
            // then the same as for a failed spawn.
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool HelpMentions(const std::vector<std::string>& argv, const std::string& text, const std::string& scratchPath) {
    std::vector<std::string> help = argv;
    help.emplace_back("--help");
    // The huge core count leaves the child every allowed processor. The two streams need separate
    // paths, as each is opened with truncation and its own offset.
    RunPinned(help, {}, AllowedCpus(), 1 << 20, scratchPath, scratchPath + ".err", 30);
    std::string said;
    for (const std::string& path : {scratchPath, scratchPath + ".err"}) {
        std::ifstream file(path);
        said.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        unlink(path.c_str());
    }
    return said.find(text) != std::string::npos;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorted {1, 2, 3, 4} gives (2 + 3) / 2 = 2.5, and {1, 2, 9} gives 2.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bandjet::bench
