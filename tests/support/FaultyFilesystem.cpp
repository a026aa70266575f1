/*
 * Puts a fault check in front of each posix_filesystem operation. Every override first asks
 * inject(), directly or through injectHandle(), whether a rule applies; if so it returns a failure
 * value and, except in close_file(), leaves the real operation undone, otherwise it forwards the
 * call. Handle operations carry no path, so open_file() records the path of each stream and
 * close_file() forgets it. Rules, counters and that record share one mutex, and they are mutable
 * because the filesystem interface is const.
 */
#include "support/FaultyFilesystem.h"

namespace test_support {
namespace zfs = zelvik::filesystem;

namespace {

// A listing whose reads can be made to fail; without an inner listing it is
// one that could not be opened.
class FaultyDirectory : public zfs::base_directory {
 public:
  // Keeps a reference to the filesystem, which must therefore outlive its listings. A null inner
  // stands for a folder that could not be opened.
  FaultyDirectory(const FaultyFilesystem& fs, zfs::path dir,
                  std::unique_ptr<zfs::base_directory> inner)
      : fs_(fs), dir_(std::move(dir)), inner_(std::move(inner)) {}

  bool advance(std::error_code& error, std::string& name) override {
    // Without an inner listing inject() is not reached, so such a read is neither counted nor
    // taken off a rule's skip.
    if (!inner_ || fs_.inject(FsOp::read_directory, {&dir_}, error)) {
      if (!inner_) error = std::make_error_code(std::errc::invalid_argument);
      name.clear();
      // Makes finished() true from now on, so a loop that tests it ends after the failed read
      // instead of trying again.
      failed_ = true;
      return false;
    }
    return inner_->advance(error, name);
  }

  bool finished() const override { return failed_ || !inner_ || inner_->finished(); }

 private:
  const FaultyFilesystem& fs_;
  zfs::path dir_;
  std::unique_ptr<zfs::base_directory> inner_;
  bool failed_ = false;
};

}  // namespace

// Rules are tried in the order they were added. A new rule does not replace an earlier one for the
// same operation and path.
void FaultyFilesystem::failOn(FsOp op, const path& p, std::errc error, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({op, p, error, skip});
}

void FaultyFilesystem::failOnAll(FsOp op, std::errc error, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A rule without a target also matches operations that pass no path, such as getcwd, and handles
  // whose path is not known.
  rules_.push_back({op, std::nullopt, error, skip});
}

void FaultyFilesystem::failSilentlyOn(FsOp op, const path& p, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The error code only fills the field: inject() clears the caller's error for a silent rule and
  // does not use this value.
  rules_.push_back({op, p, std::errc::io_error, skip, true});
}

// Drops the rules only. Call counts go on, and open handles keep their recorded paths, so rules
// added later still match them.
void FaultyFilesystem::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
}

int FaultyFilesystem::calls(FsOp op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Uses find() because operator[] would add an entry for an operation that was never called.
  const auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

// Decides whether the current call fails. The first matching rule with no skips left wins and ends
// the search, so later rules do not count down on that call. With rules of skip 1 and skip 2 on
// the same path, the first call lowers them to 0 and 1 and passes; the second call fails by the
// first rule and leaves the other at 1.
bool FaultyFilesystem::inject(FsOp op, std::initializer_list<const path*> paths,
                              std::error_code& error) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before any rule is looked at, so calls() includes failed calls.
  ++calls_[op];
  for (Rule& rule : rules_) {
    if (rule.op != op) continue;
    bool matches = !rule.target;
    // For a rule without a target, matches is already true and the short circuit keeps the empty
    // optional from being dereferenced. A null p comes from a handle with no recorded path.
    for (const path* p : paths) matches = matches || (p != nullptr && *p == *rule.target);
    if (!matches) continue;
    if (rule.skip > 0) {
      --rule.skip;
      continue;
    }
    if (rule.silent) {
      // The caller sees a failure value together with an error code that reports success.
      error.clear();
    } else {
      error = std::make_error_code(rule.error);
    }
    return true;
  }
  // error is left untouched here; setting it is up to the real operation that follows.
  return false;
}

// Returns a copy, so the result stays valid after the lock is released and another thread closes
// the handle.
std::optional<zfs::path> FaultyFilesystem::openedFrom(const zfs::file_handle& handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(handle.file);
  if (it == handles_.end()) return std::nullopt;
  return it->second;
}

bool FaultyFilesystem::injectHandle(FsOp op, const zfs::file_handle& handle,
                                    std::error_code& error) const {
  // The lookup takes and releases the mutex before inject() takes it again. Holding it across both
  // would deadlock, as std::mutex is not recursive.
  const std::optional<path> p = openedFrom(handle);
  return inject(op, {p ? &*p : nullptr}, error);
}

bool FaultyFilesystem::exists(const path& p, std::error_code& error) const {
  if (inject(FsOp::exists, {&p}, error)) return false;
  return posix_filesystem::exists(p, error);
}

zfs::file_status FaultyFilesystem::status(const path& p, std::error_code& error) const {
  if (inject(FsOp::status, {&p}, error)) return {zfs::file_type::unknown, zfs::no_permissions};
  return posix_filesystem::status(p, error);
}

zfs::file_status FaultyFilesystem::symlink_status(const path& p, std::error_code& error) const {
  if (inject(FsOp::symlink_status, {&p}, error))
    return {zfs::file_type::unknown, zfs::no_permissions};
  return posix_filesystem::symlink_status(p, error);
}

std::int64_t FaultyFilesystem::file_size(const path& p, std::error_code& error) const {
  if (inject(FsOp::file_size, {&p}, error)) return -1;
  return posix_filesystem::file_size(p, error);
}

zfs::path FaultyFilesystem::read_symlink(const path& p, std::error_code& error) const {
  if (inject(FsOp::read_symlink, {&p}, error)) return path();
  return posix_filesystem::read_symlink(p, error);
}

bool FaultyFilesystem::is_writable(const path& p, std::error_code& error) const {
  if (inject(FsOp::is_writable, {&p}, error)) return false;
  return posix_filesystem::is_writable(p, error);
}

std::unique_ptr<zfs::base_directory> FaultyFilesystem::open_directory(
    const path& p, std::error_code& error) const {
  // An injected failure still yields a listing object, one that is finished from the start, so
  // callers get a non-null pointer along with the error.
  if (inject(FsOp::open_directory, {&p}, error))
    return std::make_unique<FaultyDirectory>(*this, p, nullptr);
  return std::make_unique<FaultyDirectory>(*this, p, posix_filesystem::open_directory(p, error));
}

zfs::space_info FaultyFilesystem::space(const path& p, std::error_code& error) const {
  if (inject(FsOp::space, {&p}, error)) return {};
  return posix_filesystem::space(p, error);
}

bool FaultyFilesystem::resize(const path& p, unsigned long size, std::error_code& error) const {
  if (inject(FsOp::resize, {&p}, error)) return false;
  return posix_filesystem::resize(p, size, error);
}

zfs::path FaultyFilesystem::temp_directory_path(std::error_code& error) const {
  // With no path to compare, only a failOnAll() rule can make this fail; the same holds for
  // getcwd().
  if (inject(FsOp::temp_directory_path, {}, error)) return path();
  return posix_filesystem::temp_directory_path(error);
}

zfs::path FaultyFilesystem::getcwd(std::error_code& error) const {
  if (inject(FsOp::getcwd, {}, error)) return path();
  return posix_filesystem::getcwd(error);
}

bool FaultyFilesystem::chdir(const path& p, std::error_code& error) const {
  if (inject(FsOp::chdir, {&p}, error)) return false;
  return posix_filesystem::chdir(p, error);
}

zfs::path FaultyFilesystem::absolute_path(const path& p, std::error_code& error) const {
  if (inject(FsOp::absolute_path, {&p}, error)) return path();
  return posix_filesystem::absolute_path(p, error);
}

bool FaultyFilesystem::mkdir(const path& p, std::error_code& error) const {
  if (inject(FsOp::mkdir, {&p}, error)) return false;
  return posix_filesystem::mkdir(p, error);
}

bool FaultyFilesystem::rmdir(const path& p, std::error_code& error) const {
  if (inject(FsOp::rmdir, {&p}, error)) return false;
  return posix_filesystem::rmdir(p, error);
}

bool FaultyFilesystem::rename(const path& from, const path& to, std::error_code& error) const {
  // Both paths are offered, so a rule on either the source or the destination stops the rename
  // before anything is moved.
  if (inject(FsOp::rename, {&from, &to}, error)) return false;
  return posix_filesystem::rename(from, to, error);
}

bool FaultyFilesystem::symlink(const path& link, const path& target, std::error_code& error) const {
  if (inject(FsOp::symlink, {&link, &target}, error)) return false;
  return posix_filesystem::symlink(link, target, error);
}

bool FaultyFilesystem::set_executable(const path& p, bool executable,
                                      std::error_code& error) const {
  if (inject(FsOp::set_executable, {&p}, error)) return false;
  return posix_filesystem::set_executable(p, executable, error);
}

zfs::file_time FaultyFilesystem::last_write_time(const path& p, std::error_code& error) const {
  if (inject(FsOp::last_write_time, {&p}, error)) return zfs::file_time();
  return posix_filesystem::last_write_time(p, error);
}

zfs::file_handle FaultyFilesystem::open_file(const path& p, const char* mode,
                                             std::error_code& error) const {
  if (inject(FsOp::open_file, {&p}, error)) return zfs::file_handle();
  zfs::file_handle handle = posix_filesystem::open_file(p, mode, error);
  if (handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assignment matters here, since the C library may reuse the address of a closed stream; the
    // new path then replaces any old one.
    handles_[handle.file] = p;
  }
  return handle;
}

std::int64_t FaultyFilesystem::file_size(zfs::file_handle& handle, std::error_code& error) const {
  if (injectHandle(FsOp::handle_file_size, handle, error)) return -1;
  return posix_filesystem::file_size(handle, error);
}

bool FaultyFilesystem::syncFile(zfs::file_handle& handle, std::error_code& error) const {
  if (injectHandle(FsOp::syncFile, handle, error)) return false;
  return posix_filesystem::syncFile(handle, error);
}

bool FaultyFilesystem::close_file(zfs::file_handle& handle, std::error_code& error) const {
  std::FILE* file = handle.file;
  // Has to come before the erase below, because matching a rule needs the recorded path.
  const bool fail = injectHandle(FsOp::close_file, handle, error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erased before the stream is closed. Afterwards another thread's open could be given the same
    // address, and this would remove its new entry.
    handles_.erase(file);
  }
  if (fail) {
    // The stream is released all the same, as a failed fclose does.
    std::error_code ignored;
    // Uses a separate error code so that the injected error, or the cleared one of a silent rule,
    // reaches the caller unchanged.
    posix_filesystem::close_file(handle, ignored);
    return false;
  }
  return posix_filesystem::close_file(handle, error);
}

bool FaultyFilesystem::read_file(zfs::file_handle& handle, std::string& out, unsigned long count,
                                 std::error_code& error) const {
  if (injectHandle(FsOp::read_file, handle, error)) {
    // Leaves no data from an earlier read in the buffer that a caller could take for the result of
    // this one.
    out.clear();
    return false;
  }
  return posix_filesystem::read_file(handle, out, count, error);
}

bool FaultyFilesystem::write_file(zfs::file_handle& handle, const char* data, unsigned long size,
                                  std::error_code& error) const {
  // An injected failure writes nothing at all; it does not imitate a partial write.
  if (injectHandle(FsOp::write_file, handle, error)) return false;
  return posix_filesystem::write_file(handle, data, size, error);
}

bool FaultyFilesystem::set_file_pointer(zfs::file_handle& handle, unsigned long offset,
                                        std::error_code& error) const {
  if (injectHandle(FsOp::set_file_pointer, handle, error)) return false;
  return posix_filesystem::set_file_pointer(handle, offset, error);
}

bool FaultyFilesystem::remove_impl(const path& p, std::error_code& error) const {
  if (inject(FsOp::remove_impl, {&p}, error)) return false;
  return posix_filesystem::remove_impl(p, error);
}

}  // namespace test_support
