// Programs run and timed by the end-to-end benchmark, each pinned to a number of cores.
#pragma once

#include <string>
#include <vector>

namespace bandjet::bench {

// The processors this process may run on, in order.
std::vector<int> AllowedCpus();

// Restricts the calling thread (and the processes it starts) to the first count of cpus.
bool PinTo(const std::vector<int>& cpus, int count);

struct ChildRun {
    int status = -1;      // exit status, or -1 when it did not exit normally
    double seconds = 0;   // wall time from start to exit
};

// Runs argv with its standard output into outputPath and standard error into errorPath (or
// /dev/null when empty), the environment extended by environment, pinned to the first cores of
// cpus; waits at most timeoutSeconds, then ends the program by its process id.
ChildRun RunPinned(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::vector<int>& cpus, int cores, const std::string& outputPath,
                   const std::string& errorPath, double timeoutSeconds);

// Whether what the program prints for --help (standard output and error) holds text.
bool HelpMentions(const std::vector<std::string>& argv, const std::string& text, const std::string& scratchPath);

double Median(std::vector<double> values);

}  // namespace bandjet::bench
