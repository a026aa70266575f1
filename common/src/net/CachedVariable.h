#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace util {

// A value cache with a lifetime. A question runs entirely under a recursive
// mutex, the load included, so concurrent questions wait for one load.
template <typename T>
class CachedVariable {
 public:
  using Clock = std::chrono::steady_clock;
  using Loader = std::function<std::optional<T>()>;
  using Now = std::function<Clock::time_point()>;

  // `now` is the clock the freshness is measured on (tests give their own).
  explicit CachedVariable(
      std::chrono::seconds lifetime, Now now = [] { return Clock::now(); })
      : lifetime(lifetime), now_(std::move(now)) {}
  CachedVariable(const CachedVariable&) = delete;
  CachedVariable& operator=(const CachedVariable&) = delete;

  // The cached value while it is fresh (at most `lifetime` after its load),
  // else the result of a new load.
  std::optional<T> get_or_load_and_set(const Loader& loader) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (value) {
      if (now_() <= lastLoad + lifetime) return value;
      value.reset();
    }
    return update_and_get(loader);
  }

  // Loads unconditionally. A load that answers a value is kept from now on;
  // one that answers none leaves the cache empty.
  std::optional<T> update_and_get(const Loader& loader) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::optional<T> loaded = loader ? loader() : std::nullopt;
    if (!loaded) {
      value.reset();
      return std::nullopt;
    }
    value = std::move(loaded);
    lastLoad = now_();
    return value;
  }

 private:
  std::chrono::seconds lifetime;
  Clock::time_point lastLoad{};
  std::recursive_mutex mutex;
  std::optional<T> value;
  Now now_;
};

}  // namespace util
