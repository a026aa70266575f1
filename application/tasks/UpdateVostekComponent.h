#pragma once

#include <string>
#include <vector>

#include "application/utils/LauncherConfiguration.h"
#include "filesystem/path.h"
#include "utils/Window.h"

namespace zelvik::net {
class NetQueue;
}

// Installs the entries' releases of the component `name` into `target`,
// staging in `staging`, while driving the window (reset, the status
// "Updating " + name + "...", the update's steps as detail texts, its
// progress; cancelled through its flag). Blocks until done. After a
// successful update, writes each entry's version (its exact bytes, no line
// break) to its version file, in list order, in place; entries without one
// (or with a path of no components) are skipped. False when the update failed (no version file is
// touched) or at the first version file that cannot be opened, written or closed (an Error
// breadcrumb names it; earlier files stay written, later ones are not attempted).
bool UpdateVostekComponent(zelvik::net::NetQueue& queue, const std::vector<UpdateEntry>& entries,
                           const std::string& name, const zelvik::filesystem::path& target,
                           const zelvik::filesystem::path& staging, Window& window);
