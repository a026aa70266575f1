#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace threadpool {

// A named pool of worker threads running queued tasks, smallest priority
// first (equal priorities in no set order), each result handed back through a
// future. Destroying the pool finishes the running tasks, drops the queued
// ones (their futures report a broken promise) and joins the threads; it must
// not run on one of the pool's own threads.
class Executer {
 public:
  // Starts count threads named "threadpool_" + name + "_" + i, i from 0. When
  // the system refuses one, the pool keeps those already started and
  // startError() tells why; a pool without threads never runs a task.
  Executer(std::string name, int count);
  ~Executer();
  Executer(const Executer&) = delete;
  Executer& operator=(const Executer&) = delete;

  // Queues f() with the given priority; its result or exception arrives in
  // the future. Callable from any thread, task bodies included.
  template <typename F>
  auto addTask(F&& f, long long priority) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    return _addTask<R>(std::function<R()>(std::forward<F>(f)), priority);
  }

  template <typename R>
  std::future<R> _addTask(std::function<R()> f, long long priority);

  // The number of threads running; fewer than asked for only when the system
  // refused to start more.
  std::size_t size() const { return threads.size(); }

  // Why the system refused to start a thread; clear when every one started.
  std::error_code startError() const { return startError_; }

  // True once destruction has begun: queued tasks will no longer be started.
  bool stopping() const { return stop.load(); }

 private:
  struct Task {
    struct IPromise {
      virtual ~IPromise() = default;
      // Runs the body and fulfils the future; never throws.
      virtual void complete() = 0;
    };
    std::unique_ptr<IPromise> promise;
    long long priority;
    // Reversed, so that the heap's top is the smallest priority.
    bool operator<(const Task& other) const { return priority > other.priority; }
  };

  template <typename T>
  struct Promise : Task::IPromise {
    Promise(std::promise<T> p, std::function<T()> f)
        : promise(std::move(p)), function(std::move(f)) {}
    void complete() override;
    std::promise<T> promise;
    std::function<T()> function;
  };

  void addThreads(int count);
  void run();

  std::string name;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable condition;
  std::atomic<bool> stop{false};
  std::priority_queue<Task, std::vector<Task>, std::less<Task>> tasks;
  std::error_code startError_;
};

// The futures of tasks posted through it, to collect all results in the order
// of posting. One thread posts and collects.
template <typename T>
class FutureTracker {
 public:
  void push(std::future<T> f) { futures.push_back(std::move(f)); }

  // Waits for every tracked task and returns their results in the order of
  // posting, then forgets the futures. A task's exception is rethrown at
  // once; the results gathered so far are dropped and the futures not yet
  // consumed stay tracked.
  std::vector<T> consumeResults();

 private:
  std::vector<std::future<T>> futures;
};

// A pool and a tracker of its results. Use: construct, addWork any number of
// times, consumeResults on tracker once, destroy.
template <typename T>
class Worker {
 public:
  Worker(std::string name, int count) : executer(std::move(name), count) {}

  void addWork(std::function<T()> f, long long priority) {
    tracker.push(executer.addTask(std::move(f), priority));
  }

  // Declared in this order so that the futures go before the pool does.
  Executer executer;
  FutureTracker<T> tracker;
};

template <typename R>
std::future<R> Executer::_addTask(std::function<R()> f, long long priority) {
  std::promise<R> promise;
  std::future<R> future = promise.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push(Task{std::make_unique<Promise<R>>(std::move(promise), std::move(f)), priority});
  }
  condition.notify_one();
  return future;
}

template <typename T>
void Executer::Promise<T>::complete() {
  try {
    if constexpr (std::is_void_v<T>) {
      function();
      promise.set_value();
    } else {
      promise.set_value(function());
    }
  } catch (...) {
    try {
      promise.set_exception(std::current_exception());
    } catch (...) {
      // Nothing may leave a worker thread.
    }
  }
}

template <typename T>
std::vector<T> FutureTracker<T>::consumeResults() {
  std::vector<T> results;
  results.reserve(futures.size());
  for (auto& f : futures)
    if (f.valid()) results.push_back(f.get());
  futures.clear();
  return results;
}

}  // namespace threadpool
