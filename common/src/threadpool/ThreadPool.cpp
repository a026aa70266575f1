#include "threadpool/ThreadPool.h"

#include <chrono>
#include <system_error>

#include "utils/ThreadName.h"

namespace threadpool {

Executer::Executer(std::string name, int count) : name(std::move(name)) { addThreads(count); }

Executer::~Executer() {
  {
    // Under the mutex, so that a worker between its look at stop and its wait
    // cannot miss the wake-up and sleep out its whole time-out.
    std::lock_guard<std::mutex> lock(mutex);
    stop.exchange(true);
  }
  condition.notify_all();
  for (auto& thread : threads) thread.join();
}

void Executer::addThreads(int count) {
  if (count < 1) return;
  threads.reserve(threads.size() + std::size_t(count));
  for (int i = 0; i < count; ++i) {
    std::string threadName = "threadpool_" + name + "_" + std::to_string(i);
    try {
      threads.emplace_back([this, threadName = std::move(threadName)] {
        utils::set_thread_name(threadName);
        run();
      });
    } catch (const std::system_error& e) {
      // The system will not give us more threads: the pool keeps those it has
      // (see size()).
      startError_ = e.code();
      return;
    }
  }
}

void Executer::run() {
  for (;;) {
    std::unique_ptr<Task::IPromise> body;
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (tasks.empty() && !stop) condition.wait_for(lock, std::chrono::seconds(30));
      // Honoured even with tasks still queued.
      if (stop) return;
      // The heap's top is const only to protect the ordering, which the
      // priority alone decides.
      body = std::move(const_cast<Task&>(tasks.top()).promise);
      tasks.pop();
    }
    body->complete();
  }
}

}  // namespace threadpool
