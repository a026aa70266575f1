/*
 * Checks how a server's Retry-After header becomes a pause: retryAfterSeconds reduces the headers
 * to whole seconds, and Backoff turns seconds into a millisecond deadline measured against the
 * current time. The tests run on the real clock, so ordinary remaining times are checked as
 * ranges, while deadlines at the limits of int64_t are checked exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "sentry/SentryBackoff.h"

namespace {

using sentry::details::Backoff;
using sentry::details::retryAfterSeconds;
using Headers = std::map<std::string, std::string>;

// The most whole seconds whose milliseconds fit int64_t: 9223372036854775, which leaves just 807
// ms below the maximum.
constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;

TEST(ClientRetryAfter, ReadsTheHeaderAsADecimalNumberRoundedHalfUp) {
  struct Case {
    Headers headers;
    int64_t seconds;
  };
  // Rounding adds 0.5 and truncates: 1.5 becomes 2.0 and gives 2, 2.4 becomes 2.9 and gives 2. A
  // missing, empty or nan value gives 60 instead.
  const Case cases[] = {
      {{{"retry-after", "120"}}, 120},
      {{{"retry-after", "1.5"}}, 2},
      {{{"retry-after", "2.4"}}, 2},
      {{{"retry-after", "0.49"}}, 0},
      {{{"retry-after", "soon"}}, 0},  // no number reads as 0
      {{{"retry-after", "30 seconds"}}, 30},
      {{{"retry-after", "-5"}}, -4},  // -4.5 truncated toward zero: a deadline in the past
      {{}, 60},
      {{{"content-type", "text/plain"}}, 60},
      {{{"retry-after", ""}}, 60},
      {{{"retry-after", "nan"}}, 60},
      // The usual spelling and any other case.
      {{{"Retry-After", "7"}}, 7},
      {{{"RETRY-AFTER", "8"}}, 8},
      {{{"Retry-After", ""}, {"retry-after", "9"}}, 9},
      // Values that a millisecond deadline cannot hold are limited.
      {{{"retry-after", "inf"}}, kMaxSeconds},
      {{{"retry-after", "1e300"}}, kMaxSeconds},
      {{{"retry-after", "-1e300"}}, -kMaxSeconds},
  };
  for (const auto& c : cases) {
    // rbegin needs a non-empty map; with both spellings present it shows the lower-case one, which
    // sorts last.
    const std::string shown = c.headers.empty()
                                  ? "(none)"
                                  : c.headers.rbegin()->first + ": " + c.headers.rbegin()->second;
    EXPECT_EQ(retryAfterSeconds(c.headers), c.seconds) << shown;
  }
}

TEST(ClientBackoff, StartsWithoutBackOffAndHoldsUntilTheDeadline) {
  Backoff backoff;
  EXPECT_EQ(backoff.deadlineMillis(), 0);
  EXPECT_FALSE(backoff.shouldBackoff());
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), 0);

  backoff.setBackOff(120);
  EXPECT_TRUE(backoff.shouldBackoff());
  // The lower bound leaves ten seconds for a slow run.
  EXPECT_GT(backoff.getRemainingBackoffInMillis(), 110'000);
  EXPECT_LE(backoff.getRemainingBackoffInMillis(), 120'000);

  // A later answer replaces the deadline, also with an earlier one.
  backoff.setBackOff(10);
  EXPECT_TRUE(backoff.shouldBackoff());
  EXPECT_LE(backoff.getRemainingBackoffInMillis(), 10'000);

  // A deadline already past leaves 0 ms, not a negative remainder.
  backoff.setBackOff(-4);
  EXPECT_FALSE(backoff.shouldBackoff());
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), 0);

  backoff.setBackOff(30);
  backoff.reset();
  EXPECT_EQ(backoff.deadlineMillis(), 0);
  EXPECT_FALSE(backoff.shouldBackoff());
}

TEST(ClientBackoff, KeepsExtremeDeadlinesWithinRange) {
  Backoff backoff;
  // Adding the current time to this would exceed the range, so the deadline is expected to stop at
  // the maximum.
  backoff.setBackOff(kMaxSeconds);
  EXPECT_EQ(backoff.deadlineMillis(), std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(backoff.shouldBackoff());
  EXPECT_GT(backoff.getRemainingBackoffInMillis(), 0);

  backoff.setBackOff(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(backoff.deadlineMillis(), std::numeric_limits<int64_t>::max());

  backoff.setBackOff(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(backoff.deadlineMillis(), std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(backoff.shouldBackoff());
  EXPECT_EQ(backoff.getRemainingBackoffInMillis(), 0);
}

}  // namespace
