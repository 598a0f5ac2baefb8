// PAPPL's job thread, taken over by the application so that a printer prints one job at a time
// and a job is printed by one thread only. PAPPL 1.3 looks for a printer's next job outside the
// printer's lock, and a job stays pending until its new thread has started it: two looks close
// together (a job's end and an upload's end, or a release) start two threads for one job, which
// then both print it and both free it, or threads for two jobs, which write into each other's
// pages. _papplJobProcess is the body of every job thread PAPPL starts; defined in the
// executable, it is the one libpappl's thread start reaches. A thread waits while another prints
// on its printer; it returns at once, leaving the job alone, when another thread has taken its
// job or the job is no longer pending.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace {

using JobThread = void* (*)(pappl_job_t*);

// The jobs threads are printing, and their printers. PAPPL hands the thread nothing but the job,
// so the record is the process's own, as the thread body is.
struct TakenJobs {
    std::mutex lock;
    std::condition_variable changed;
    std::unordered_set<const pappl_job_t*> jobs;
    std::unordered_set<const pappl_printer_t*> printers;
};

TakenJobs& Taken() {
    static TakenJobs taken;
    return taken;
}

bool Take(pappl_job_t* job) {
    TakenJobs& taken = Taken();
    const pappl_printer_t* printer = papplJobGetPrinter(job);
    std::unique_lock<std::mutex> hold(taken.lock);
    taken.changed.wait(hold, [&] { return taken.jobs.count(job) != 0 || taken.printers.count(printer) == 0; });
    if (taken.jobs.count(job) != 0 || papplJobGetState(job) != IPP_JSTATE_PENDING) return false;
    taken.jobs.insert(job);
    taken.printers.insert(printer);
    taken.changed.notify_all();
    return true;
}

// The printer is the one read when the job was taken: once its thread body has returned, the job
// may already have been cleaned out of the history and freed.
void Release(const pappl_job_t* job, const pappl_printer_t* printer) {
    TakenJobs& taken = Taken();
    const std::lock_guard<std::mutex> hold(taken.lock);
    taken.jobs.erase(job);
    taken.printers.erase(printer);
    taken.changed.notify_all();
}

}  // namespace

extern "C" void* _papplJobProcess(pappl_job_t* job) {
    static const auto next = reinterpret_cast<JobThread>(dlsym(RTLD_NEXT, "_papplJobProcess"));
    if (next == nullptr || job == nullptr || !Take(job)) return nullptr;
    const pappl_printer_t* printer = papplJobGetPrinter(job);
    void* result = next(job);
    Release(job, printer);
    return result;
}
