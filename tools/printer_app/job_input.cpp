// The job input's part of the system.
#include "printer_app/job_input.h"

#include "printer_app/image_filter.h"
#include "printer_app/printer_drivers.h"

namespace bandjet::printer_app {

void AddJobInput(pappl_system_t* system) {
    AddImageFilters(system);
    AddModeNames(system);
}

}  // namespace bandjet::printer_app
