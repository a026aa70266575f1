#include "application/tasks/DownloadProgress.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr long long kMaxCount = std::numeric_limits<long long>::max();

// Sizes come from a manifest: sums that would leave the range stop at its
// ends instead, which only bends the progress shown.
long long saturatingAdd(long long sum, long long change) {
  long long result = 0;
  if (!__builtin_add_overflow(sum, change, &result)) return result;
  return change > 0 ? kMaxCount : std::numeric_limits<long long>::min();
}

}  // namespace

DownloadProgress::DownloadProgress(ProgressCallback progress) : progress_(std::move(progress)) {}

void DownloadProgress::add(std::uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const long long planned =
      size > static_cast<std::uint64_t>(kMaxCount) ? kMaxCount : static_cast<long long>(size);
  records_.push_back({0, planned});
  expected_ = saturatingAdd(expected_, planned);
}

void DownloadProgress::report(int index, long long now, long long total) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!progress_ || index < 0 || static_cast<std::size_t>(index) >= records_.size()) return;
  if (now < 0) now = 0;
  if (total < 0) total = 0;
  if (now > total) now = total;
  Record& record = records_[static_cast<std::size_t>(index)];
  received_ = saturatingAdd(received_, now - record.now);
  record.now = now;
  expected_ = saturatingAdd(expected_, total - record.total);
  record.total = total;
  if (expected_ <= 0) return;
  // Within range the received sum never exceeds the expected one; a sum that
  // stopped at the end may, and the share still stays within the phase.
  const double share =
      std::min(1.0, std::max(0.0, static_cast<double>(received_) / static_cast<double>(expected_)));
  progress_(5.0 + 80.0 * share);
}

void DownloadProgress::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = nullptr;
}
