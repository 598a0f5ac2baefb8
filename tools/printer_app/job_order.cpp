// The hand-over to the oldest waiting job. PAPPL starts no other job of the printer while the
// finishing one is processing, so holding and releasing here decides the next job; PAPPL starts
// it when the finishing job has ended. A job submitted in the instant between the two may still
// go first.
#include "printer_app/job_order.h"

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
};

// Jobs this hand-over holds: held, marked "job-queued", and without a hold a user asked for.
bool HeldForOrder(pappl_job_t* job) {
    const pappl_jreason_t reasons = papplJobGetReasons(job);
    return papplJobGetState(job) == IPP_JSTATE_HELD && (reasons & PAPPL_JREASON_JOB_QUEUED) != 0 &&
           (reasons & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0;
}

void NoteWaiting(pappl_job_t* job, void* data) {
    auto* waiting = static_cast<Waiting*>(data);
    if (job == waiting->finishing) return;
    const bool pending = papplJobGetState(job) == IPP_JSTATE_PENDING;
    const bool held = !pending && HeldForOrder(job);
    if (pending || held) waiting->jobs.push_back({job, papplJobGetID(job), held});
}

}  // namespace

void HandOverInOrder(pappl_job_t* finishing) {
    Waiting waiting{finishing, {}};
    try {
        papplPrinterIterateActiveJobs(papplJobGetPrinter(finishing), NoteWaiting, &waiting, 1, 0);
    } catch (...) {
        return;  // without the list the order is left to PAPPL
    }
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
    if (oldest->heldHere) {
        papplJobSetReasons(oldest->job, 0, PAPPL_JREASON_JOB_QUEUED);
        papplJobRelease(oldest->job, nullptr);
    }
}

}  // namespace bandjet::printer_app
