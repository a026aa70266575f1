/*
 * Gives the basic operations defaults that fail with not_supported, and builds copying, removing,
 * directory creation and the search for a free name on top of them. The algorithms reach the disk
 * only through virtual calls, so a derived class changes how they behave by overriding the small
 * steps. They share no state between calls. The error argument steers them: it is tested after
 * most steps, so an override that succeeds must leave it clear, or the algorithm stops as if the
 * step had failed.
 */
#include "filesystem/base_filesystem.h"

namespace zelvik::filesystem {
namespace {

void unsupported(std::error_code& error) { error = std::make_error_code(std::errc::not_supported); }

// An unknown type counts as existing, so an entry of an odd kind is still removed rather than
// passed over as missing.
bool existsType(file_type type) { return type != file_type::none && type != file_type::not_found; }

// Upper limit for one read, which keeps memory use independent of the file size. With full reads,
// a file of 100000 bytes takes three chunks of 32768, one of 1696, and a last empty read that ends
// the loop.
constexpr unsigned long kCopyChunk = 32768;
constexpr int kMaxCopyTempNumber = 9999;

// Climbs from p until it meets an existing directory, then creates the missing levels while the
// recursion unwinds. With only /a present, /a/b/c asks about c, b and a, then makes b before c.
bool recursive_mkdir_internal(const base_filesystem& fs, const path& p, std::error_code& error) {
  const file_status s = fs.status(p, error);
  // A missing path may arrive as this error or as not_found without one. Both go on to creation;
  // any other error ends the climb.
  if (error && error != std::errc::no_such_file_or_directory) return false;
  if (s.type == file_type::directory) {
    error.clear();
    return true;
  }
  if (s.type == file_type::none || s.type == file_type::not_found || error) {
    // Stops the recursion: parent_path() of a path without components is the empty path again, so
    // the climb would never end.
    if (p.components.empty()) {
      error = std::make_error_code(std::errc::no_such_file_or_directory);
      return false;
    }
    if (!recursive_mkdir_internal(fs, p.parent_path(), error)) return false;
    return fs.mkdir(p, error);
  }
  // Something exists here but is no directory, so nothing can be created below it.
  error = std::make_error_code(std::errc::not_a_directory);
  return false;
}

}  // namespace

bool base_filesystem::exists(const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

file_status base_filesystem::status(const path&, std::error_code& error) const {
  unsupported(error);
  // Unknown rather than not_found, so that an unsupported query cannot pass for a missing path.
  return {file_type::unknown, no_permissions};
}

file_status base_filesystem::symlink_status(const path&, std::error_code& error) const {
  unsupported(error);
  return {file_type::unknown, no_permissions};
}

std::int64_t base_filesystem::file_size(const path&, std::error_code& error) const {
  unsupported(error);
  // Zero is the size of an empty file, so failure needs a negative value.
  return -1;
}

path base_filesystem::read_symlink(const path&, std::error_code& error) const {
  unsupported(error);
  return path();
}

bool base_filesystem::is_writable(const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

std::unique_ptr<base_directory> base_filesystem::open_directory(const path&,
                                                                std::error_code& error) const {
  unsupported(error);
  // There is no listing object here, so callers must test error before they use the pointer.
  return nullptr;
}

space_info base_filesystem::space(const path&, std::error_code& error) const {
  unsupported(error);
  return {};
}

bool base_filesystem::resize(const path&, unsigned long, std::error_code& error) const {
  unsupported(error);
  return false;
}

path base_filesystem::temp_directory_path(std::error_code& error) const {
  unsupported(error);
  return path();
}

path base_filesystem::getcwd(std::error_code& error) const {
  unsupported(error);
  return path();
}

bool base_filesystem::chdir(const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

path base_filesystem::absolute_path(const path&, std::error_code& error) const {
  unsupported(error);
  return path();
}

bool base_filesystem::mkdir(const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::rmdir(const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::rename(const path&, const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::symlink(const path&, const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::set_executable(const path&, bool, std::error_code& error) const {
  unsupported(error);
  return false;
}

file_time base_filesystem::last_write_time(const path&, std::error_code& error) const {
  unsupported(error);
  return file_time();
}

file_handle base_filesystem::open_file(const path&, const char*, std::error_code& error) const {
  unsupported(error);
  return file_handle();
}

std::uint32_t base_filesystem::permission_bits(const path&, std::error_code& error) const {
  unsupported(error);
  // 0xFFFF lies above the largest real value, 07777, and so cannot be mistaken for permission
  // bits.
  return no_permissions;
}

bool base_filesystem::set_permission_bits(file_handle&, std::uint32_t,
                                          std::error_code& error) const {
  unsupported(error);
  return false;
}

std::int64_t base_filesystem::file_size(file_handle&, std::error_code& error) const {
  unsupported(error);
  return -1;
}

bool base_filesystem::syncFile(file_handle&, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::close_file(file_handle&, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::read_file(file_handle&, std::string&, unsigned long,
                                std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::write_file(file_handle&, const char*, unsigned long,
                                 std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::set_file_pointer(file_handle&, unsigned long, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::remove_impl(const path&, std::error_code& error) const {
  unsupported(error);
  return false;
}

bool base_filesystem::copy_file(const path& from, const path& to, bool executable,
                                std::error_code& error) const {
  // A step fails when it says so or leaves an error; one that fails without
  // saying why is an I/O error, never a success.
  const auto failed = [&error](bool done) {
    if (done && !error) return false;
    if (!error) error = std::make_error_code(std::errc::io_error);
    return true;
  };
  // Takes the errors of cleanup calls, so that error keeps the failure that ended the copy.
  std::error_code ignored;

  file_handle source = open_file(from, "rb", error);
  if (failed(bool(source))) {
    close_file(source, ignored);
    return false;
  }

  // Created exclusively: a file of the temporary's name may be one of the
  // folder's own, which the copy must never overwrite.
  const std::string stem = to.toAbstractPath() + ".tmp";
  path temp;
  file_handle target = createFirstFree(
      *this, kMaxCopyTempNumber,
      [&stem](int n) { return path::fromAbstractPath(n == 0 ? stem : stem + std::to_string(n)); },
      "wbx", temp, error);
  if (failed(bool(target))) {
    close_file(target, ignored);
    close_file(source, ignored);
    return false;
  }

  bool ok = true;
  std::string buffer;
  while (ok) {
    if (failed(read_file(source, buffer, kCopyChunk, error))) {
      ok = false;
    } else if (buffer.empty()) {
      // A successful read of nothing marks the end of the file. This is the only way out of the
      // loop with ok still true.
      break;
    } else if (failed(write_file(target, buffer.data(), buffer.size(), error))) {
      ok = false;
    }
  }

  close_file(source, ignored);
  if (ok) {
    // The result of this close counts, because a buffered stream may meet a write error only when
    // it is flushed. The source was only read, so its close result is dropped.
    ok = !failed(close_file(target, error));
  } else {
    close_file(target, ignored);
  }

  // The permission is set before the rename, so the target name never shows the new content with
  // the wrong execute bit. A failure in either step falls through to the removal of the temporary.
  if (ok && !failed(set_executable(temp, executable, error)) && !failed(rename(temp, to, error)))
    return true;

  remove(temp, ignored);
  return false;
}

bool base_filesystem::remove(const path& p, std::error_code& error) const {
  // Looks at the link itself: a dangling link would seem missing if it were followed, and would be
  // left behind.
  const file_status s = symlink_status(p, error);
  if (error) return false;
  if (existsType(s.type)) return remove_impl(p, error);
  error.clear();
  return true;
}

bool base_filesystem::recursive_remove(const path& p, std::error_code& error) const {
  const file_status s = symlink_status(p, error);
  if (error) return false;
  if (!existsType(s.type)) return true;
  // A link to a directory has type symlink here, so it is removed as a single entry and the tree
  // it points to stays.
  if (s.type != file_type::directory) return remove_impl(p, error);

  std::unique_ptr<base_directory> listing = open_directory(p, error);
  if (error) return false;

  // The first failing entry ends the walk: nothing after it, nor the
  // directory itself, is removed.
  std::error_code firstFailure;
  while (true) {
    if (listing->finished()) {
      // A listing may finish right after the entry that failed: the folder
      // stays, even when it could go, and the failure is reported.
      if (firstFailure) {
        error = firstFailure;
        return false;
      }
      return rmdir(p, error);
    }
    std::string name;
    // After a failed entry this may read one more name, which is then dropped. The call can change
    // error, so the first failure is written back below.
    const bool got = listing->advance(error, name);
    if (firstFailure) {
      error = firstFailure;
      return false;
    }
    if (error) return false;
    if (got) {
      // Kept apart from error, which the next advance call may overwrite.
      std::error_code entryError;
      if (!recursive_remove(p / name, entryError)) firstFailure = entryError;
    }
  }
}

bool base_filesystem::recursive_mkdir(const path& p, std::error_code& error) const {
  path target;
  if (!p.root.empty()) {
    target = p.lexically_normal();
  } else {
    const path cwd = getcwd(error);
    if (error) return false;
    // Normalising first means that each parent_path() step reaches a true ancestor. In /w, the
    // path x/../y becomes /w/y, and x is never created.
    target = (cwd / p).lexically_normal();
  }
  return recursive_mkdir_internal(*this, target, error);
}

file_handle createFirstFree(const base_filesystem& fs, int last,
                            const std::function<path(int)>& name, const char* mode, path& created,
                            std::error_code& error) {
  for (int n = 0; n <= last; ++n) {
    created = name(n);
    file_handle handle = fs.open_file(created, mode, error);
    // Only a taken name leads to the next number; a full disk or a denied folder would fail for
    // every name alike.
    if (handle || error != std::errc::file_exists) return handle;
  }
  // All names were taken: error still holds file_exists from the last try, and created the last
  // name tried.
  return file_handle();
}

}  // namespace zelvik::filesystem
