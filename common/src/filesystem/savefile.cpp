/*
 * Replaces a file's content through a temporary in the same directory. The constructor checks the
 * target and leaves either an open handle or a state naming the refusal. The open handle is the
 * condition for everything after: write, setPermissionBits, commit and cancelWriting do nothing
 * without it. Their failure paths clear it, so one failure makes later calls return false. Cleanup
 * runs through fail, except in commit once the temporary has been closed.
 */
#include "filesystem/savefile.h"

#include <string>

namespace zelvik::filesystem {
namespace {

constexpr int kMaxTempNumber = 9999;

}  // namespace

savefile::savefile(const base_filesystem& fs, const path& target, bool binary)
    : fs(&fs), target(target) {
  if (target.components.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    state = SaveFileState::EmptyPath;
    return;
  }

  const path parent = target.parent_path();
  const file_status parentStatus = fs.status(parent, error);
  if (error) {
    state = SaveFileState::StatusFailed;
    return;
  }
  if (parentStatus.type != file_type::directory) {
    error = std::make_error_code(std::errc::not_a_directory);
    state = SaveFileState::ParentNotDirectory;
    return;
  }

  const file_status targetStatus = fs.status(target, error);
  if (error) {
    state = SaveFileState::StatusFailed;
    return;
  }
  if (targetStatus.type != file_type::none && targetStatus.type != file_type::regular &&
      targetStatus.type != file_type::not_found) {
    error = std::make_error_code(std::errc::is_a_directory);
    state = SaveFileState::TargetNotRegular;
    return;
  }

  // Created exclusively: two writers of one target never share a temporary.
  const char* mode = binary ? "wbx" : "wx";
  // For the target dir/a.cfg this tries dir/a.cfg.savefile0, then dir/a.cfg.savefile1, up to 9999.
  // The exists check only skips names already taken; the exclusive open decides who owns one.
  for (int n = 0; n <= kMaxTempNumber; ++n) {
    temp = parent / (target.components.back() + ".savefile" + std::to_string(n));
    if (fs.exists(temp, error)) continue;
    if (!error) handle = fs.open_file(temp, mode, error);
    if (handle) return;
    if (error == std::errc::file_exists) continue;  // taken since the check
    if (!error) error = std::make_error_code(std::errc::io_error);
    state = SaveFileState::TempCreateFailed;
    return;
  }
  state = SaveFileState::TempCreateFailed;
}

savefile::~savefile() {
  if (handle) fail(error);
}

bool savefile::write(const char* data, unsigned long size) {
  if (!handle) return false;
  if (fs->write_file(handle, data, size, error)) return true;
  // Cleanup reports into its own code, so that error keeps the reason the write failed.
  std::error_code cleanup;
  fail(cleanup);
  state = SaveFileState::WriteFailed;
  return false;
}

bool savefile::setPermissionBits(std::uint32_t bits) {
  if (!handle) return false;
  if (fs->set_permission_bits(handle, bits, error)) return true;
  std::error_code cleanup;
  fail(cleanup);
  state = SaveFileState::WriteFailed;
  return false;
}

bool savefile::commit() {
  if (!handle) return false;
  // On the disk before the rename, so that a crash after it leaves the new
  // content rather than an empty file.
  if (!fs->syncFile(handle, error)) {
    if (!error) error = std::make_error_code(std::errc::io_error);
    std::error_code cleanup;
    fail(cleanup);
    state = SaveFileState::CommitFailed;
    return false;
  }
  if (!fs->close_file(handle, error)) {
    // Clearing the handle here keeps the destructor from closing it a second time.
    handle = file_handle();  // closed all the same; never used again
    state = SaveFileState::CommitFailed;
    return false;
  }
  handle = file_handle();
  if (fs->rename(temp, target, error)) {
    state = SaveFileState::Committed;
    return true;
  }
  state = SaveFileState::CommitFailed;
  // The handle is already empty, so fail would do nothing and the temporary is removed directly.
  std::error_code cleanup;
  fs->remove(temp, cleanup);
  return false;
}

void savefile::cancelWriting() {
  if (!handle) return;
  fail(error);
  state = SaveFileState::Cancelled;
}

// Clears the handle before looking at the result of closing, so a second call finds nothing to do
// and returns true. The temporary is removed only after a successful close.
bool savefile::fail(std::error_code& e) {
  if (!handle) return true;
  const bool closed = fs->close_file(handle, e);
  handle = file_handle();
  if (!closed) return false;
  return fs->remove(temp, e);
}

}  // namespace zelvik::filesystem
