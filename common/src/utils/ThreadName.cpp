#include "utils/ThreadName.h"

#include <algorithm>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace utils {
namespace {

thread_local std::string fullName;

// The system's side of the name. The macOS build leaves its threads unnamed;
// on Linux the name only shows in debuggers and process listings, which no
// program logic reads, so the stand-in does name the thread.
void nameSystemThread([[maybe_unused]] const std::string& name) {
#if defined(__linux__)
  constexpr std::size_t kLimit = 15;  // pthread_setname_np refuses longer names
  std::size_t n = std::min(name.size(), kLimit);
  if (n < name.size())
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
      --n;  // no half characters
  pthread_setname_np(pthread_self(), name.substr(0, n).c_str());
#endif
}

}  // namespace

void set_thread_name(const std::string& name) {
  fullName = name;
  nameSystemThread(name);
}

const std::string& current_thread_name() { return fullName; }

}  // namespace utils
