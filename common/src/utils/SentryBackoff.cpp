/*
 * Holds back sending until a deadline has passed and works out from an answer's headers how many
 * seconds to wait. The deadline, one atomic count of system-clock milliseconds, is the only state,
 * so no lock is needed. retryAfterSeconds keeps its result in the range that deadlineAfter can
 * multiply by 1000 without overflow.
 */
#include "utils/SentryBackoff.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "utils/StringUtils.h"

namespace sentry::details {

namespace {

constexpr int64_t kDefaultSeconds = 60;
// Seconds whose millisecond count still fits a signed 64-bit value.
constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;

int64_t nowMillis() {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  return micros.count() / 1000;
}

// now + seconds * 1000, saturated at the ends of the signed 64-bit range.
int64_t deadlineAfter(int64_t now, int64_t seconds) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  if (seconds > kMaxSeconds) return max;
  if (seconds < -kMaxSeconds) return min;
  const int64_t millis = seconds * 1000;
  // Signed overflow is undefined, so the limit is shifted by millis and compared with now before
  // anything is added.
  if (millis > 0 && now > max - millis) return max;
  if (millis < 0 && now < min - millis) return min;
  return now + millis;
}

}  // namespace

// In the deadline's own millisecond this is still true while getRemainingBackoffInMillis already
// gives 0.
bool Backoff::shouldBackoff() const { return deadline.load() >= nowMillis(); }

void Backoff::setBackOff(int64_t seconds) { deadline.exchange(deadlineAfter(nowMillis(), seconds)); }

void Backoff::reset() { deadline.store(0); }

int64_t Backoff::getRemainingBackoffInMillis() const {
  const int64_t now = nowMillis();
  const int64_t current = deadline.load();
  return current > now ? current - now : 0;
}

int64_t retryAfterSeconds(const std::map<std::string, std::string>& responseHeaders) {
  for (const auto& [name, value] : responseHeaders) {
    // Servers spell it "Retry-After"; header names are case-insensitive.
    if (!util::compareNoCase(name, "retry-after") || value.empty()) continue;
    const double read = std::atof(value.c_str());
    if (std::isnan(read)) return kDefaultSeconds;
    // 1.5 becomes trunc(2.0) = 2, and 1.4 becomes trunc(1.9) = 1.
    const double rounded = std::trunc(read + 0.5);
    // Limited before the cast, which is undefined for a double outside the int64_t range;
    // infinities end here too.
    if (rounded >= static_cast<double>(kMaxSeconds)) return kMaxSeconds;
    if (rounded <= -static_cast<double>(kMaxSeconds)) return -kMaxSeconds;
    return static_cast<int64_t>(rounded);
  }
  return kDefaultSeconds;
}

}  // namespace sentry::details
