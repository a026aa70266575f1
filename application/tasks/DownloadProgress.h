#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "application/tasks/UpdateCallbacks.h"

// The byte counts of an update's queued downloads, turned into the download
// phase's progress (5 to 85 percent). Shared with the requests' handlers:
// after an abort, requests still running report into it after the task has
// returned, so it lives as long as any handler holds it, and once detached
// nothing reaches the caller's progress callback any more.
class DownloadProgress {
 public:
  explicit DownloadProgress(ProgressCallback progress);

  // Plans one more download of `size` bytes (at most the largest signed
  // 64-bit count); only before reports start.
  void add(std::uint64_t size);
  // A handler's report for the index-th planned download: now is kept within
  // 0 and total, both sums follow the record's change (stopping at the ends
  // of the signed 64-bit range), and with a positive expected sum the
  // callback gets 5 + 80 x received / expected, at most 85. Reports for
  // an index never planned are ignored. Any thread.
  void report(int index, long long now, long long total);
  // Waits for a report in progress to end and releases the callback; later
  // reports do nothing. Any thread.
  void detach();

 private:
  struct Record {
    long long now;
    long long total;
  };

  std::mutex mutex_;
  ProgressCallback progress_;
  std::vector<Record> records_;
  long long received_ = 0;
  long long expected_ = 0;
};
