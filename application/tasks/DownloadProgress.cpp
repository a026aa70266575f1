#include "application/tasks/DownloadProgress.h"

#include <utility>

DownloadProgress::DownloadProgress(ProgressCallback progress) : progress_(std::move(progress)) {}

void DownloadProgress::add(std::uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back({0, static_cast<long long>(size)});
  expected_ += static_cast<long long>(size);
}

void DownloadProgress::report(int index, long long now, long long total) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!progress_ || index < 0 || static_cast<std::size_t>(index) >= records_.size()) return;
  if (now < 0) now = 0;
  if (total < 0) total = 0;
  if (now > total) now = total;
  Record& record = records_[static_cast<std::size_t>(index)];
  received_ += now - record.now;
  record.now = now;
  expected_ += total - record.total;
  record.total = total;
  if (expected_ <= 0) return;
  progress_(5.0 + 80.0 * static_cast<double>(received_) / static_cast<double>(expected_));
}

void DownloadProgress::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = nullptr;
}
