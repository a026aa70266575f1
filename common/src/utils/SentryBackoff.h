#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace sentry::details {

// The rate-limit back-off of the crash-report client: a deadline in
// milliseconds since the epoch (system clock) before which nothing is sent.
// 0 means none. Safe for concurrent use.
class Backoff {
 public:
  // Whether the deadline is now or later.
  bool shouldBackoff() const;
  // Deadline = now + seconds; kept within the signed 64-bit millisecond range.
  void setBackOff(int64_t seconds);
  void reset();
  // Deadline - now, or 0 when that is negative.
  int64_t getRemainingBackoffInMillis() const;
  int64_t deadlineMillis() const { return deadline.load(); }

 private:
  std::atomic<int64_t> deadline{0};
};

// Seconds of back-off asked for by a 429 or 503 answer: its "retry-after"
// header (name matched without regard to case) read as a decimal number and
// rounded half up; 60 when the header is absent or empty or reads as NaN;
// text that is no number reads as 0. Limited to what a millisecond deadline
// can hold.
int64_t retryAfterSeconds(const std::map<std::string, std::string>& responseHeaders);

}  // namespace sentry::details
