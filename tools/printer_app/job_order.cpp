// The hand-over to the oldest waiting job. PAPPL starts no other job of the printer while the
// finishing one is processing, so holding and releasing here decides the next job; PAPPL starts
// it when the finishing job has ended. A job submitted in the instant between the two may still
// go first.
#include "printer_app/job_order.h"

#include <ctime>
#include <vector>

namespace bandjet::printer_app {
namespace {

struct WaitingJob {
    pappl_job_t* job;
    int id;
    bool heldHere;  // held by an earlier hand-over, not by a user
};

struct Waiting {
    pappl_job_t* finishing;
    std::vector<WaitingJob> jobs;
    bool complete = true;  // false when the list could not be made
};

// Jobs this hand-over holds: held, marked "job-queued", and without a hold a user asked for.
bool HeldForOrder(pappl_job_t* job) {
    const pappl_jreason_t reasons = papplJobGetReasons(job);
    return papplJobGetState(job) == IPP_JSTATE_HELD && (reasons & PAPPL_JREASON_JOB_QUEUED) != 0 &&
           (reasons & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0;
}

// PAPPL calls this with the printer locked: nothing may be thrown through it.
void NoteWaiting(pappl_job_t* job, void* data) noexcept {
    auto* waiting = static_cast<Waiting*>(data);
    if (job == waiting->finishing) return;
    const bool pending = papplJobGetState(job) == IPP_JSTATE_PENDING;
    const bool held = !pending && HeldForOrder(job);
    try {
        if (pending || held) waiting->jobs.push_back({job, papplJobGetID(job), held});
    } catch (...) {
        waiting->complete = false;
    }
}

// The printer's waiting jobs; false when they could not be listed (the order is then PAPPL's).
bool CollectWaiting(pappl_printer_t* printer, Waiting& waiting) {
    papplPrinterIterateActiveJobs(printer, NoteWaiting, &waiting, 1, 0);
    return waiting.complete;
}

// On an idle printer with no pending job, the oldest job held for order goes next.
void ReleaseIfIdle(pappl_printer_t* printer, void*) noexcept {
    if (papplPrinterGetState(printer) != IPP_PSTATE_IDLE) return;
    Waiting waiting{nullptr, {}, true};
    if (!CollectWaiting(printer, waiting)) return;
    const WaitingJob* oldest = nullptr;
    for (const WaitingJob& entry : waiting.jobs) {
        if (!entry.heldHere) return;  // a pending job starts by itself
        if (oldest == nullptr || entry.id < oldest->id) oldest = &entry;
    }
    if (oldest == nullptr) return;
    papplJobSetReasons(oldest->job, 0, PAPPL_JREASON_JOB_QUEUED);
    papplJobRelease(oldest->job, nullptr);
}

bool KeepOrder(pappl_system_t* system, void*) noexcept {
    papplSystemIteratePrinters(system, ReleaseIfIdle, nullptr);
    return true;
}

}  // namespace

void HandOverInOrder(pappl_job_t* finishing) noexcept {
    Waiting waiting{finishing, {}, true};
    if (!CollectWaiting(papplJobGetPrinter(finishing), waiting)) return;
    const WaitingJob* oldest = nullptr;
    for (const WaitingJob& entry : waiting.jobs) {
        if (oldest == nullptr || entry.id < oldest->id) oldest = &entry;
    }
    if (oldest == nullptr) return;
    // The others are held first, so the oldest is the only pending job once it is released.
    for (const WaitingJob& entry : waiting.jobs) {
        if (&entry == oldest || entry.heldHere) continue;
        if (papplJobHold(entry.job, nullptr, nullptr, 0)) papplJobSetReasons(entry.job, PAPPL_JREASON_JOB_QUEUED, 0);
    }
    // A job a user released from its hold for order may still carry the mark; the next job
    // goes without it.
    papplJobSetReasons(oldest->job, 0, PAPPL_JREASON_JOB_QUEUED);
    if (oldest->heldHere) papplJobRelease(oldest->job, nullptr);
}

void AddOrderKeeping(pappl_system_t* system) {
    // Once a second, on the main loop's thread.
    papplSystemAddTimerCallback(system, std::time(nullptr) + 1, 1, KeepOrder, nullptr);
}

}  // namespace bandjet::printer_app
