#pragma once

// Makes the system refuse every new thread while it lives, by asking for a
// default stack larger than the address space (glibc); restores the default
// on destruction. No other thread may be started meanwhile.

#include <pthread.h>

#include <cstddef>

namespace test_support {

class ThreadRefusal {
 public:
  ThreadRefusal() {
    active_ = pthread_getattr_default_np(&saved_) == 0;
    if (!active_) return;
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    active_ = pthread_attr_setstacksize(&huge, std::size_t{1} << 47) == 0 &&
              pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
  }
  ~ThreadRefusal() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  ThreadRefusal(const ThreadRefusal&) = delete;
  ThreadRefusal& operator=(const ThreadRefusal&) = delete;

  // Whether the refusal could be set up.
  bool active() const { return active_; }

 private:
  pthread_attr_t saved_;
  bool active_ = false;
};

}  // namespace test_support
