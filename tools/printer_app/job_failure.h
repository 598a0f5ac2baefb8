// How a job that cannot be printed ends: its reason goes to the log, to job-state-message and to
// job-state-reasons, so "ipptool" and every other client see why, not only the server log.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace bandjet::printer_app {

// What the reason is about, as job-state-reasons names it.
enum class FailureKind {
    Document,   // the document cannot be read: cut short, damaged, not what it claims to be
    Printable,  // the document is sound but cannot be printed as asked (mode, page size)
    System,     // the device, memory or another part of the printer failed
};

// Records why the job stops; returns false, for a callback to return at once.
bool FailJob(pappl_job_t* job, const std::string& message, FailureKind kind);

// The same with the job-state-reasons given in full (none: the message alone is recorded).
bool FailJob(pappl_job_t* job, const std::string& message, pappl_jreason_t reasons);

}  // namespace bandjet::printer_app
