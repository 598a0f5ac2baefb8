// Jobs printed in the order they were submitted. PAPPL 1.3 starts the newest pending job first
// (its active jobs are sorted by falling job id), so when a job ends, every job waiting behind it
// but the oldest is held, and the oldest runs next.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

// Called by the processing of a job once it has printed (or failed), before PAPPL looks for the
// next job: holds every pending job of the printer but the oldest, releases the oldest of the jobs
// it held before, and marks the jobs it holds "job-queued". Jobs a user holds stay held.
void HandOverInOrder(pappl_job_t* finishing) noexcept;

// Adds a timer that releases the oldest job held for order on a printer that has nothing else to
// print: a job that PAPPL ends before any of the application's callbacks runs (a format no filter
// takes) hands over to no one. Must be called before the system runs.
void AddOrderKeeping(pappl_system_t* system);

}  // namespace bandjet::printer_app
