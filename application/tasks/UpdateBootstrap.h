#pragma once

#include "application/utils/LauncherConfiguration.h"
#include "application/utils/Settings.h"
#include "utils/Window.h"

namespace zelvik::net {
class NetQueue;
}

// Installs the entry's release of the bootstrap into the folder that holds
// Settings::applicationDirectory (on macOS the bundle itself), staging in
// Settings::tmpDirectory / "VostekStaging", while driving the window (reset,
// the status "Updating launcher bootstrap...", the update's steps as detail
// texts, its progress; cancelled through its flag). Blocks until done. True
// when the update succeeded. Writes no version file. An application
// directory whose parent has no components (the current directory or the
// file-system root) is refused with an Error breadcrumb and false: the update
// would turn that whole folder into the release.
bool UpdateBootstrap(zelvik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings);
