#pragma once

#include <string>
#include <vector>

#include "utils/Window.h"

namespace zelvik::net {
class NetQueue;
}

// The second start-up flow, which updates the components inside the process
// instead of handing over to the updater program. Nothing in the program
// enters it.
//
// After commonSetup and the checks of the start and application directories
// (each failure an event, a message box and 1):
// - Windows: "--clean" (a whole argument) removes the local installation
//   and "--repair" ends at once, both with 0; otherwise the update decision,
//   then the bootstrap alone when it is due (0 once updated), else the
//   launcher component and the Java runtime when due, then the legacy Java
//   launcher or the launcher core (0 once it has run).
// - macOS: the update decision, then the bootstrap alone when it is due,
//   else the components that are due; nothing is started; 0 when every
//   update succeeded.
// - any other system: the event "Unrecognized OS!" and 0.
// A failed update or start shows its message box and gives 1. `queue` must be
// running; `window` must be valid whenever an update or the launcher core's
// start is reached; `arguments` (program path first) must outlive the call.
int commonMain(zelvik::net::NetQueue& queue, Window* window, std::vector<std::string>& arguments);
