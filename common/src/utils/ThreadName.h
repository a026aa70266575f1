#pragma once

#include <string>

namespace utils {

// Names the calling thread. The full name is kept for current_thread_name();
// the system is given at most what it accepts (15 bytes on Linux, cut at a
// character boundary). Never fails.
void set_thread_name(const std::string& name);

// The name last given to set_thread_name on this thread; empty before that.
const std::string& current_thread_name();

}  // namespace utils
