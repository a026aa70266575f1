/*
 * Answers whether the machine has network access, through a cache the caller owns.
 * checkNetworkPresence lets the cache load a value with loadNetworkPresence, which asks the
 * platform unless a test has forced an answer. The cache takes its time from presenceNow, whose
 * clock a test can replace.
 */
#include "net/NetworkPresence.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/Platform.h"

namespace zelvik::net {
namespace {

// -1: ask the platform; 0 or 1: the presence set for tests.
std::atomic<int> presenceOverride{-1};

// Never destroyed: the crash-report client's queue asks until the process ends.
struct PresenceClock {
  std::mutex mutex;
  std::function<std::chrono::steady_clock::time_point()> now;
};

PresenceClock& presenceClock() {
  static auto* clock = new PresenceClock;
  return *clock;
}

std::chrono::steady_clock::time_point presenceNow() {
  PresenceClock& clock = presenceClock();
  // Held while the test's clock function runs, so that function must not call
  // setNetworkPresenceClock: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(clock.mutex);
  return clock.now ? clock.now() : std::chrono::steady_clock::now();
}

}  // namespace

util::CachedVariable<bool> makeNetworkPresenceCache() {
  return util::CachedVariable<bool>(kNetworkPresenceLifetime, presenceNow);
}

std::optional<bool> loadNetworkPresence() {
  const int forced = presenceOverride.load();
  if (forced >= 0) return forced == 1;
  return zelvik::platform::hasNetworkAccess();
}

bool checkNetworkPresence(util::CachedVariable<bool>& cache) {
  const std::optional<bool> present = cache.get_or_load_and_set(loadNetworkPresence);
  // An unknown presence counts as no network.
  return present.value_or(false);
}

namespace testing {

void setNetworkPresence(std::optional<bool> present) {
  presenceOverride.store(present ? (*present ? 1 : 0) : -1);
}

void setNetworkPresenceClock(std::function<std::chrono::steady_clock::time_point()> now) {
  PresenceClock& clock = presenceClock();
  std::lock_guard<std::mutex> lock(clock.mutex);
  clock.now = std::move(now);
}

}  // namespace testing
}  // namespace zelvik::net
