#include "utils/ThreadName.h"

#include <algorithm>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace utils {
namespace {

thread_local std::string full_name;

// The system's side of the name. The macOS build leaves its threads unnamed;
// on Linux the name only shows in debuggers and process listings, which no
// program logic reads, so the stand-in does name the thread.
void name_system_thread([[maybe_unused]] const std::string& name) {
#if defined(__linux__)
  constexpr std::size_t limit = 15;  // pthread_setname_np refuses longer names
  std::size_t n = std::min(name.size(), limit);
  if (n < name.size())
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
      --n;  // no half characters
  pthread_setname_np(pthread_self(), name.substr(0, n).c_str());
#endif
}

}  // namespace

void set_thread_name(const std::string& name) {
  full_name = name;
  name_system_thread(name);
}

const std::string& current_thread_name() { return full_name; }

}  // namespace utils
