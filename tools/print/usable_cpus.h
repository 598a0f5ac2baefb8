// How many threads a job should run by default: the CPUs the process may use.
#pragma once

namespace bandjet::print {

// The CPUs this process may run on: its affinity mask on Linux (taskset, a container or a
// scheduler may allow fewer than the machine has), the active processors on Windows; at least 1
// and at most kMaxJobThreads.
int UsableCpus();

}  // namespace bandjet::print
