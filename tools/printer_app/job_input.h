// What the job input adds to the system when it is made: the image filters, the typing of
// documents sent without a format, and the timer that keeps jobs in order. The application's
// system callback calls it before the system runs.
#pragma once

#include <pappl/pappl.h>

namespace bandjet::printer_app {

void AddJobInput(pappl_system_t* system);

}  // namespace bandjet::printer_app
