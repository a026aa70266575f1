/*
 * Checks a value cache that calls a loader when it holds nothing fresh. Lifetime tests drive a
 * hand-moved clock and count loader calls, which shows whether an answer came from the cache; the
 * last test uses real threads to see that simultaneous questions cause one load.
 */
#include "net/CachedVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that moves only when the test says so.
struct ManualClock {
  Clock::time_point now = Clock::time_point(1000s);
  util::CachedVariable<bool>::Now function() {
    // Captures this, so the clock object must outlive the cache and stay in place; the tests
    // declare it first.
    return [this] { return now; };
  }
};

TEST(CachedVariable, AnswersFromTheCacheForItsLifetimeInclusive) {
  ManualClock clock;
  util::CachedVariable<bool> cache(30s, clock.function());
  int loads = 0;
  bool answer = true;
  auto loader = [&]() -> std::optional<bool> {
    ++loads;
    return answer;
  };

  EXPECT_EQ(cache.get_or_load_and_set(loader), true);
  EXPECT_EQ(loads, 1);
  // From here a cached answer and a fresh one differ, so the value itself shows which was given.
  answer = false;
  clock.now += 10s;
  EXPECT_EQ(cache.get_or_load_and_set(loader), true);
  clock.now += 20s;  // exactly 30 seconds after the load
  EXPECT_EQ(cache.get_or_load_and_set(loader), true);
  EXPECT_EQ(loads, 1);
  clock.now += 1s;
  EXPECT_EQ(cache.get_or_load_and_set(loader), false);
  EXPECT_EQ(loads, 2);

  // The lifetime counts from the latest load.
  clock.now += 30s;
  // 61 seconds after the first load but 30 after the second, so the value is still fresh.
  EXPECT_EQ(cache.get_or_load_and_set(loader), false);
  EXPECT_EQ(loads, 2);
}

TEST(CachedVariable, LoaderWithoutValueLeavesTheCacheEmpty) {
  ManualClock clock;
  util::CachedVariable<int> cache(30s, [&] { return clock.now; });
  int loads = 0;
  std::optional<int> answer;
  auto loader = [&] {
    ++loads;
    return answer;
  };
  EXPECT_EQ(cache.get_or_load_and_set(loader), std::nullopt);
  // An empty result is not remembered, so the second question loads again.
  EXPECT_EQ(cache.get_or_load_and_set(loader), std::nullopt);
  EXPECT_EQ(loads, 2);
  answer = 7;
  EXPECT_EQ(cache.get_or_load_and_set(loader), 7);
  EXPECT_EQ(cache.get_or_load_and_set(loader), 7);
  EXPECT_EQ(loads, 3);

  // An expired value is dropped even when the new load gives none.
  clock.now += 31s;
  answer.reset();
  EXPECT_EQ(cache.get_or_load_and_set(loader), std::nullopt);
  answer = 8;
  EXPECT_EQ(cache.get_or_load_and_set(loader), 8);
}

TEST(CachedVariable, UpdateAndGetAlwaysLoads) {
  ManualClock clock;
  util::CachedVariable<int> cache(30s, [&] { return clock.now; });
  int next = 1;
  auto loader = [&]() -> std::optional<int> { return next++; };
  EXPECT_EQ(cache.get_or_load_and_set(loader), 1);
  EXPECT_EQ(cache.update_and_get(loader), 2);
  // Still 2: the forced load replaced the stored 1, and the loader did not run a third time.
  EXPECT_EQ(cache.get_or_load_and_set(loader), 2);
}

TEST(CachedVariable, ConcurrentQuestionsShareOneLoad) {
  util::CachedVariable<int> cache(30s);
  std::atomic<int> loads{0};
  auto loader = [&]() -> std::optional<int> {
    ++loads;
    // Holds the first load open while other threads arrive; without it they might find the value
    // already stored.
    std::this_thread::sleep_for(20ms);
    return 5;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { EXPECT_EQ(cache.get_or_load_and_set(loader), 5); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads, 1);
}

}  // namespace
