#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "net/NetRequest.h"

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
  int64_t deadlineMillis() const { return deadline_.load(); }

 private:
  std::atomic<int64_t> deadline_{0};
};

// Seconds of back-off asked for by a 429 or 503 answer: its "retry-after"
// header (name matched without regard to case) read as a decimal number and
// rounded half up; 60 when the header is absent or empty or reads as NaN;
// text that is no number reads as 0. Limited to what a millisecond deadline
// can hold.
int64_t retryAfterSeconds(const std::map<std::string, std::string>& responseHeaders);

// The handler of one report post. It applies the back-off (429 and 503 set
// it; answer bytes received while it holds cancel the transfer) and reads
// the service's reply. It reports through local log lines only, never through
// breadcrumbs or events. Never answers Retry.
class SentryHandler : public zelvik::net::NetHandler {
 public:
  // backoff must outlive the handler. Each callback stores the id of the
  // thread it runs on (the client's queue worker) in postThread when given.
  explicit SentryHandler(Backoff* backoff, std::atomic<std::thread::id>* postThread = nullptr);

  int finish(zelvik::net::NetRequest* request) override;
  int write(zelvik::net::NetRequest* request, const char* data, size_t size) override;
  void progress(zelvik::net::NetRequest* request, long long now, long long total) override;

 private:
  void noteThread();

  Backoff* backoff_;
  std::atomic<std::thread::id>* postThread_;
  std::string replyBody_;
};

}  // namespace sentry::details
