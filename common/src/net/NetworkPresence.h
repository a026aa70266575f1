#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "net/CachedVariable.h"

namespace zelvik::net {

// How long a presence answer is kept.
inline constexpr std::chrono::seconds kNetworkPresenceLifetime{30};

// A presence cache for one request queue: 30 seconds on the presence clock.
// Built in place (the cache is neither copied nor moved).
util::CachedVariable<bool> makeNetworkPresenceCache();

// The loader of the presence cache: the platform's interface check, or the
// presence set for tests. Always answers a value.
std::optional<bool> loadNetworkPresence();

// Whether transfers may start now: the cached answer while it is fresh, else
// a new load; true only when a value came back and it is true.
bool checkNetworkPresence(util::CachedVariable<bool>& cache);

namespace testing {

// Presence answered in place of the platform's check; nullopt restores the
// check. Cached answers stay until they expire (see setNetworkPresenceClock).
void setNetworkPresence(std::optional<bool> present);

// The clock of every presence cache; an empty function restores the steady
// clock. Caches made earlier follow the change.
void setNetworkPresenceClock(std::function<std::chrono::steady_clock::time_point()> now);

}  // namespace testing
}  // namespace zelvik::net
