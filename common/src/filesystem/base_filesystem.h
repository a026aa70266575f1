#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "filesystem/path.h"

namespace zelvik::filesystem {

enum class file_type : std::uint8_t {
  none = 0,  // no status; the algorithms treat it like not_found
  regular = 1,
  directory = 2,
  symlink = 3,  // only from symlink_status
  block = 4,
  character = 5,
  fifo = 6,
  socket = 7,
  unknown = 9,  // any other kind, and the status of a failed query
  not_found = 255,
};

inline constexpr std::uint32_t no_permissions = 0xFFFF;

struct file_status {
  file_type type = file_type::none;
  // 1 when owner-execute is set, 0 when not, no_permissions when unread.
  std::uint32_t permissions = no_permissions;
};

struct space_info {
  bool valid = false;
  std::uint64_t capacity = 0;
  std::uint64_t free = 0;
  std::uint64_t available = 0;  // free for an unprivileged user
};

// An open file: one standard I/O stream, null when nothing is open. After
// close_file, successful or not, the handle is not passed on again.
struct file_handle {
  std::FILE* file = nullptr;
  explicit operator bool() const { return file != nullptr; }
};

using file_time = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// One open directory listing, read front to back in the system's order.
class base_directory {
 public:
  virtual ~base_directory() = default;
  // The next entry name (never "." or "..") and true; at the end or on a read
  // failure false, name emptied and the listing finished. Writes error only
  // when reading failed.
  virtual bool advance(std::error_code& error, std::string& name) = 0;
  virtual bool finished() const = 0;
};

// Abstract filesystem. Every operation reports failure only through error
// (a POSIX number in the generic category) and a neutral result, clears it on
// success, and never throws. Operations not overridden fail with ENOTSUP.
// Implementations hold no state and are safe for concurrent calls.
//
// A class that overrides the one-path absolute_path must add
// `using base_filesystem::absolute_path;` to keep the two-path overload.
class base_filesystem {
 public:
  virtual ~base_filesystem() = default;

  // False without error for a missing path.
  virtual bool exists(const path& p, std::error_code& error) const;
  // Links followed; not_found without error for a missing path.
  virtual file_status status(const path& p, std::error_code& error) const;
  // The link itself; not_found without error for a missing path.
  virtual file_status symlink_status(const path& p, std::error_code& error) const;
  // Size of a regular file; -1 for anything else.
  virtual std::int64_t file_size(const path& p, std::error_code& error) const;
  virtual path read_symlink(const path& p, std::error_code& error) const;
  virtual bool is_writable(const path& p, std::error_code& error) const;
  // A listing that, when opening fails, is already finished.
  virtual std::unique_ptr<base_directory> open_directory(const path& p,
                                                         std::error_code& error) const;
  // Of the file system holding p or its nearest existing ancestor.
  virtual space_info space(const path& p, std::error_code& error) const;
  // Leaves a file of exactly size zero bytes, earlier content gone.
  virtual bool resize(const path& p, unsigned long size, std::error_code& error) const;
  // A folder for temporary files; the empty path with error when the one
  // the system would give cannot be used safely.
  virtual path temp_directory_path(std::error_code& error) const;
  virtual path getcwd(std::error_code& error) const;
  virtual bool chdir(const path& p, std::error_code& error) const;
  // p existing, with every link, "." and ".." resolved.
  virtual path absolute_path(const path& p, std::error_code& error) const;
  // Creates one directory; an existing directory succeeds untouched.
  virtual bool mkdir(const path& p, std::error_code& error) const;
  // Removes one empty directory; a missing one succeeds.
  virtual bool rmdir(const path& p, std::error_code& error) const;
  // Replaces an existing target.
  virtual bool rename(const path& from, const path& to, std::error_code& error) const;
  virtual bool symlink(const path& link, const path& target, std::error_code& error) const;
  // Copies through a temporary created exclusively beside the target (to +
  // ".tmp", else the first free to + ".tmp" + 1..9999, so that no existing
  // file is overwritten), sets or clears the execute permission, then renames
  // it into place; the target is untouched and the temporary removed on any
  // failure after it was created. False on any failure, with error set
  // (io_error for a step that failed without saying why).
  virtual bool copy_file(const path& from, const path& to, bool executable,
                         std::error_code& error) const;
  // Sets or clears all execute bits of a regular file.
  virtual bool set_executable(const path& p, bool executable, std::error_code& error) const;
  // The permission bits (07777) of p, links followed; no_permissions on
  // failure.
  virtual std::uint32_t permission_bits(const path& p, std::error_code& error) const;
  // Modification time of p itself (links not followed).
  virtual file_time last_write_time(const path& p, std::error_code& error) const;
  // mode is a standard I/O open mode such as "rb". An "x" after a "w" mode
  // ("wx", "wbx") creates the file exclusively: EEXIST when p exists, also
  // as a link, even a dangling one. Our own "n" ("wn", "wbn" only, else
  // EINVAL) is "w" that never follows a link at p: ELOOP when p is one.
  virtual file_handle open_file(const path& p, const char* mode, std::error_code& error) const;
  virtual std::int64_t file_size(file_handle& handle, std::error_code& error) const;
  // Gives an open file these permission bits (07777).
  virtual bool set_permission_bits(file_handle& handle, std::uint32_t bits,
                                   std::error_code& error) const;
  // Writes what the stream holds and waits until the file's content is on the
  // storage device, so that it survives a crash; the handle stays open.
  virtual bool syncFile(file_handle& handle, std::error_code& error) const;
  // Closes once whatever the outcome; the handle becomes null on success.
  virtual bool close_file(file_handle& handle, std::error_code& error) const;
  // Up to count bytes; out holds what was read, empty at the end of the file.
  virtual bool read_file(file_handle& handle, std::string& out, unsigned long count,
                         std::error_code& error) const;
  // Writes every byte or fails.
  virtual bool write_file(file_handle& handle, const char* data, unsigned long size,
                          std::error_code& error) const;
  // Offset from the start of the file.
  virtual bool set_file_pointer(file_handle& handle, unsigned long offset,
                                std::error_code& error) const;
  // Removes one file, link or empty directory.
  virtual bool remove_impl(const path& p, std::error_code& error) const;

  // Removes one file, link (not its target) or empty directory; a missing path
  // succeeds with error cleared.
  bool remove(const path& p, std::error_code& error) const;
  // Removes a tree depth first, never following links; stops at the first
  // failure, which error keeps: false, and the folder holding the failed
  // entry is not removed. A missing path succeeds.
  bool recursive_remove(const path& p, std::error_code& error) const;
  // Creates p (made absolute against the current directory and normalised)
  // and its missing ancestors, top down. ENOTDIR when a non-directory is in
  // the way.
  bool recursive_mkdir(const path& p, std::error_code& error) const;

  // Path resolution against the real file system, through the operations
  // above only. On failure: the empty path (relative: p unchanged; the two
  // booleans: false) with error set.

  // Absolute path of an existing p with every link, "." and ".." resolved;
  // ENOENT when p does not exist, ELOOP after too many links.
  path canonical(const path& p, std::error_code& error) const;
  // canonical() of the longest existing leading part of p with the rest
  // appended (textually normalised). When not even p's first component
  // exists, p.lexically_normal(): a relative p stays relative.
  path weakly_canonical(const path& p, std::error_code& error) const;
  // p relative to base, both made weakly canonical; "." when equal. ENOENT
  // when their roots differ.
  path relative(const path& p, const path& base, std::error_code& error) const;
  // A rooted p unchanged (error untouched); else absolute_path(base) / p,
  // or p itself when base cannot be made absolute.
  path absolute_path(const path& p, const path& base, std::error_code& error) const;
  // Whether p, made weakly canonical, is base or lies below it (exact
  // component comparison).
  bool is_in_subtree(const path& base, const path& p, std::error_code& error) const;
  // is_writable of p or of its nearest existing ancestor. For a relative p
  // none of whose leading parts exists, that is the empty path, which the
  // system reads as the current directory.
  bool recursive_is_writable(const path& p, std::error_code& error) const;
};

// Creates a new file through fs with `mode` (an exclusive "x" mode) at the
// first of name(0) .. name(last) that nothing holds yet, which `created`
// names. EEXIST when every name is taken; any other failure ends the search
// with its error.
file_handle createFirstFree(const base_filesystem& fs, int last,
                            const std::function<path(int)>& name, const char* mode, path& created,
                            std::error_code& error);

}  // namespace zelvik::filesystem
