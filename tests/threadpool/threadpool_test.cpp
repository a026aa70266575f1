#include "threadpool/ThreadPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ThreadRefusal.h"
#include "utils/ThreadName.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace {

using threadpool::Executer;
using threadpool::FutureTracker;
using threadpool::Worker;

// A task that holds its thread until released, so that later tasks queue up.
struct Blocker {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  // Posts the blocking task and returns once it runs.
  template <typename Post>
  void occupy(Post post) {
    auto running = started.get_future();
    post([this] {
      started.set_value();
      released.wait();
    });
    running.wait();
  }
};

TEST(ThreadPool, SmallestPriorityRunsFirstResultsComeInPostingOrder) {
  Worker<long long> worker("order", 1);
  std::mutex mutex;
  std::vector<long long> ran;
  Blocker blocker;
  blocker.occupy([&](auto body) {
    worker.addWork(
        [body] {
          body();
          return 42LL;
        },
        0);
  });

  const std::vector<long long> priorities = {5, -3, 10, 0, LLONG_MAX, LLONG_MIN};
  for (long long p : priorities)
    worker.addWork(
        [&, p] {
          std::lock_guard<std::mutex> lock(mutex);
          ran.push_back(p);
          return p;
        },
        p);
  blocker.release.set_value();

  std::vector<long long> expected = {42};
  expected.insert(expected.end(), priorities.begin(), priorities.end());
  EXPECT_EQ(worker.tracker.consumeResults(), expected);
  EXPECT_EQ(ran, (std::vector<long long>{LLONG_MIN, -3, 0, 5, 10, LLONG_MAX}));
}

TEST(ThreadPool, ThrowingTaskReachesThePosterAndThePoolGoesOn) {
  Worker<int> worker("throwing", 2);
  worker.addWork([] { return 1; }, 0);
  worker.addWork([]() -> int { throw std::runtime_error("task failed"); }, 1);
  worker.addWork([] { return 3; }, 2);
  try {
    worker.tracker.consumeResults();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task failed");
  }
  // The futures after the failed one are still tracked.
  EXPECT_EQ(worker.tracker.consumeResults(), std::vector<int>{3});

  // An empty body fails through its future as well.
  auto empty = worker.executer.addTask(std::function<int()>(), 0);
  EXPECT_THROW(empty.get(), std::bad_function_call);
  EXPECT_EQ(worker.executer.addTask([] { return 7; }, 0).get(), 7);
}

TEST(ThreadPool, DestroyingThePoolFinishesRunningTasksAndDropsQueuedOnes) {
  auto pool = std::make_unique<Executer>("dropping", 1);
  std::atomic<int> queuedRan{0};
  Blocker blocker;
  std::future<void> running;
  blocker.occupy([&](auto body) { running = pool->addTask(body, 0); });
  std::vector<std::future<int>> queued;
  for (int i = 0; i < 3; ++i) queued.push_back(pool->addTask([&] { return ++queuedRan; }, i));

  // Released only once the destructor has raised its stop flag, so the
  // worker sees it before taking another task. The pool outlives the wait:
  // its destructor joins the worker, which is held by the blocker.
  Executer* const raw = pool.get();
  std::thread releaser([&blocker, raw] {
    while (!raw->stopping()) std::this_thread::yield();
    blocker.release.set_value();
  });
  pool.reset();
  releaser.join();

  EXPECT_NO_THROW(running.get());
  EXPECT_EQ(queuedRan, 0);
  for (auto& f : queued) {
    try {
      f.get();
      ADD_FAILURE() << "queued task ran";
    } catch (const std::future_error& e) {
      EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
  }
}

TEST(ThreadPool, PoolWithoutThreadsRunsNothingAndStillDestroys) {
  std::future<int> never;
  {
    Executer pool("empty", 0);
    EXPECT_EQ(pool.size(), 0u);
    never = pool.addTask([] { return 1; }, 0);
    EXPECT_EQ(never.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }
  EXPECT_THROW(never.get(), std::future_error);
}

TEST(ThreadPool, PoolThatGetsNoThreadSaysWhy) {
  std::error_code refused;
  {
    test_support::ThreadRefusal refusal;
    ASSERT_TRUE(refusal.active());
    Executer pool("refused", 3);
    EXPECT_EQ(pool.size(), 0u);
    refused = pool.startError();
  }
  EXPECT_EQ(refused, std::errc::resource_unavailable_try_again);
  Executer pool("granted", 2);
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_FALSE(pool.startError());
}

// The stop flag and its wake-up must not pass a worker that is about to
// wait: that worker would sleep out its 30-second time-out. The race is rare,
// hence many pools; the bound only tells a lost wake-up from a slow machine.
TEST(ThreadPool, ManyIdlePoolsAreDestroyedWithoutLosingTheWakeUp) {
  for (int i = 0; i < 100; ++i) {
    auto pool = std::make_unique<Executer>("idle", 4);
    EXPECT_EQ(pool->size(), 4u);
    const auto start = std::chrono::steady_clock::now();
    pool.reset();
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "pool " << i;
  }
}

TEST(ThreadPool, TaskMayPostFurtherTasks) {
  Executer pool("nested", 1);
  auto outer = pool.addTask([&pool] { return pool.addTask([] { return 5; }, 0); }, 0);
  EXPECT_EQ(outer.get().get(), 5);
  auto done = pool.addTask([] {}, 0);
  static_assert(std::is_same_v<decltype(done), std::future<void>>);
  done.get();
}

TEST(ThreadPool, EmptyTrackerGivesNoResults) {
  FutureTracker<int> tracker;
  EXPECT_TRUE(tracker.consumeResults().empty());
}

TEST(ThreadPool, WorkersAreNamedAfterThePoolAndTheirIndex) {
  constexpr int kCount = 8;
  Worker<std::string> worker("sha1_worker", kCount);
  // Every task waits for all the others, so each runs on a thread of its own.
  std::latch together(kCount);
  for (int i = 0; i < kCount; ++i)
    worker.addWork(
        [&] {
          together.arrive_and_wait();
          std::string name = utils::current_thread_name();
#if defined(__linux__)
          char system[16] = {};
          pthread_getname_np(pthread_self(), system, sizeof system);
          name += std::string("|") + system;
#endif
          return name;
        },
        0);
  const auto names = worker.tracker.consumeResults();
  std::set<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "threadpool_sha1_worker_" + std::to_string(i);
#if defined(__linux__)
    name += "|threadpool_sha1";  // the system keeps 15 bytes
#endif
    expected.insert(name);
  }
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
}

#if defined(__linux__)
TEST(ThreadName, SystemGetsAtMostFifteenBytesOfWholeCharacters) {
  struct Case {
    std::string name;
    std::string system;
  };
  const std::vector<Case> cases = {
      {"short", "short"},
      {"exactly_15_byte", "exactly_15_byte"},
      {"threadpool_sha1_worker_0", "threadpool_sha1"},
      {"abcdefghijklmn\xC3\xA9x", "abcdefghijklmn"},  // a two-byte character across the cut
  };
  for (const auto& c : cases) {
    std::thread([&] {
      utils::set_thread_name(c.name);
      char system[16] = {};
      pthread_getname_np(pthread_self(), system, sizeof system);
      EXPECT_EQ(system, c.system);
      EXPECT_EQ(utils::current_thread_name(), c.name);
    }).join();
  }
}
#endif

}  // namespace
