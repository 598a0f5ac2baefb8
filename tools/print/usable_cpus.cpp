// The CPUs the process may use, as the system counts them for it.
#include "print/usable_cpus.h"

#include <algorithm>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "print/line_job.h"

namespace bandjet::print {

int UsableCpus() {
    int count = 0;
#ifdef _WIN32
    count = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
#else
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = CPU_COUNT(&allowed);
#endif
    // A mask larger than the set's 1024 CPUs is refused; the machine's count stands in for it.
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, kMaxJobThreads);
}

}  // namespace bandjet::print
