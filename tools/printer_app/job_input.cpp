// The job input's part of the system.
#include "printer_app/job_input.h"

#include "printer_app/document_formats.h"
#include "printer_app/image_filter.h"
#include "printer_app/job_order.h"

namespace bandjet::printer_app {

void AddJobInput(pappl_system_t* system) {
    AddImageFilters(system);
    AddDocumentTyping(system);
    AddOrderKeeping(system);
}

}  // namespace bandjet::printer_app
