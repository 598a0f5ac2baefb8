// Typing by the first bytes, and the end of jobs no filter takes.
#include "printer_app/document_formats.h"

#include <cstring>

#include "printer_app/job_failure.h"
#include "printer_app/job_order.h"

namespace bandjet::printer_app {
namespace {

bool StartsWith(const unsigned char* header, size_t size, const char* bytes, size_t count) {
    return size >= count && std::memcmp(header, bytes, count) == 0;
}

const char* TypeDocument(const unsigned char* header, size_t size, void*) {
    if (StartsWith(header, size, "\xff\xd8\xff", 3)) return "image/jpeg";
    // A job of the printer's language opens with the first start command.
    if (StartsWith(header, size, "\x1b(I\x01\x00\x01", 6)) return "application/vnd.bandjet";
    return nullptr;
}

bool RefuseUntyped(pappl_job_t* job, pappl_device_t*, void*) noexcept {
    FailJob(job,
            "The document is in a format the printer does not take; it prints PWG raster, Apple raster, PNG, "
            "JPEG and its own printer language.",
            FailureKind::Document);
    HandOverInOrder(job);
    return false;
}

}  // namespace

void AddDocumentTyping(pappl_system_t* system) {
    papplSystemSetMIMECallback(system, TypeDocument, nullptr);
    // application/octet-stream is in document-format-supported whatever the filters are, so this
    // adds no format to it.
    papplSystemAddMIMEFilter(system, "application/octet-stream", "application/vnd.bandjet", RefuseUntyped, nullptr);
}

}  // namespace bandjet::printer_app
