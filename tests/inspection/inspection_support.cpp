/*
 * Hands out directory listings in name order and makes chosen file openings wait, so that a test
 * can fix what a thread pool does and when. Listings opened here are wrapped in a sorting listing,
 * which reports its end back through listed(). That report and the count of waiting openings meet
 * in grantWhenBusy(), which lets one waiter go, while enough openings of other files release them
 * all. One mutex guards this shared state, and holdOpening() must come before the openings it is
 * to affect, since it resets no counter.
 */
#include "inspection/inspection_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "utils/ThreadName.h"

namespace inspection_test {
namespace zfs = zelvik::filesystem;

namespace {

// Reads the whole inner listing on the first step, then hands the names out
// sorted; a read error of the inner listing comes out of that first step.
class SortedDirectory : public zfs::base_directory {
 public:
  SortedDirectory(const OrderedFilesystem& fs, zfs::path dir,
                  std::unique_ptr<zfs::base_directory> inner)
      : fs_(fs), dir_(std::move(dir)), inner_(std::move(inner)) {}

  bool advance(std::error_code& error, std::string& name) override {
    if (!read_) {
      read_ = true;
      std::string next;
      while (inner_->advance(error, next)) names_.push_back(next);
      if (error) {
        failed_ = true;
        name.clear();
        return false;
      }
      std::sort(names_.begin(), names_.end());
    }
    // An empty listing gets here on the first step, as 0 == 0, and still reports its end.
    if (failed_ || next_ == names_.size()) {
      if (!failed_ && !done_) {
        // Further calls after the end must not report the same listing again.
        done_ = true;
        fs_.listed(dir_);
      }
      name.clear();
      return false;
    }
    name = names_[next_++];
    return true;
  }

  // Turns true as soon as the last name is handed out, one advance() before the end is reported to
  // the filesystem.
  bool finished() const override { return failed_ || (read_ && next_ == names_.size()); }

 private:
  // Held by reference, so the filesystem must outlive its listings.
  const OrderedFilesystem& fs_;
  zfs::path dir_;
  std::unique_ptr<zfs::base_directory> inner_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
  bool read_ = false;
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace

void OrderedFilesystem::holdOpening(const std::string& prefix, int busy, const path& directory,
                                    int others) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefix_ = prefix;
  busy_ = busy;
  directory_ = directory;
  others_ = others;
}

// The caller must hold mutex_. Both listed() and open_file() call this, because either condition
// may be the last to come true; granted_ limits the grant to a single permit.
void OrderedFilesystem::grantWhenBusy() const {
  if (granted_ || !listed_ || held_ < busy_) return;
  granted_ = true;
  permits_ = 1;
  changed_.notify_all();
}

void OrderedFilesystem::listed(const path& directory) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!directory_ || !(*directory_ == directory)) return;
  listed_ = true;
  grantWhenBusy();
}

int OrderedFilesystem::mostHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mostHeld_;
}

std::vector<OrderedFilesystem::Opened> OrderedFilesystem::opened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

std::unique_ptr<zfs::base_directory> OrderedFilesystem::open_directory(
    const path& p, std::error_code& error) const {
  auto inner = FaultyFilesystem::open_directory(p, error);
  if (error) return inner;
  return std::make_unique<SortedDirectory>(*this, p, std::move(inner));
}

zfs::file_handle OrderedFilesystem::open_file(const path& p, const char* mode,
                                              std::error_code& error) const {
  if (std::strcmp(mode, "rb") == 0) {
    const std::string name = p.components.empty() ? std::string() : p.components.back();
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.push_back({name, utils::current_thread_name()});
    if (!prefix_.empty() && name.rfind(prefix_, 0) == 0) {
      mostHeld_ = std::max(mostHeld_, ++held_);
      grantWhenBusy();
      // Waiting gives up the mutex, so other openings and the end of the listing can still get in.
      // A timeout makes wait_for return false and then no permit is taken.
      if (changed_.wait_for(lock, std::chrono::seconds(20),
                            [this] { return releasedAll_ || permits_ > 0; }) &&
          !releasedAll_)
        --permits_;
      --held_;
    } else if (++othersOpened_ == others_) {
      releasedAll_ = true;
      changed_.notify_all();
    }
  }
  // The lock has ended with the block above, so the real opening does not block other threads.
  return FaultyFilesystem::open_file(p, mode, error);
}

}  // namespace inspection_test
