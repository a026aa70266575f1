#pragma once

#include <list>
#include <string>

#include "filesystem/path.h"

// Starts `executable` with `arguments` (the executable is not repeated at
// their head), handed over as an argument vector without any shell, in
// `workingDirectory` unless that text is empty, and waits for the child's end
// when `wait` holds. Logs "Launch directory " and "Launch file: " with the
// texts in full. True once the child was started (and, with `wait`, has
// ended), whatever its exit status; false when the system refused to start
// it, after logging the refusal's name and reason as two Error lines.
bool launchApplication(const zelvik::filesystem::path& executable,
                       const std::list<std::string>& arguments, const std::string& workingDirectory,
                       bool wait);
