// The reason of a failed job, where every client finds it.
#include "printer_app/job_failure.h"

namespace bandjet::printer_app {

// Turns the kind into one specific reason, with System as the fallback, and adds ERRORS_DETECTED
// to it. The reasons passed on are therefore never NONE, and job-state-reasons is always set on
// this path.
bool FailJob(pappl_job_t* job, const std::string& message, FailureKind kind) {
    const pappl_jreason_t reason = kind == FailureKind::Document    ? PAPPL_JREASON_DOCUMENT_FORMAT_ERROR
                                   : kind == FailureKind::Printable ? PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR
                                                                    : PAPPL_JREASON_ABORTED_BY_SYSTEM;
    return FailJob(job, message, reason | PAPPL_JREASON_ERRORS_DETECTED);
}

bool FailJob(pappl_job_t* job, const std::string& message, pappl_jreason_t reasons) {
    // The message goes through "%s" because it can carry text from elsewhere, where a percent sign
    // would be read as a format.
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    if (reasons != PAPPL_JREASON_NONE) papplJobSetReasons(job, reasons, PAPPL_JREASON_NONE);
    return false;
}

}  // namespace bandjet::printer_app
