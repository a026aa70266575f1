#pragma once

#include "filesystem/base_filesystem.h"

namespace zelvik::filesystem {

// base_filesystem over the POSIX and standard I/O calls. Paths reach the
// system only in their Unix form. Holds no state; construct one where needed
// and share it between threads freely.
class posix_filesystem : public base_filesystem {
 public:
  using base_filesystem::absolute_path;

  bool exists(const path& p, std::error_code& error) const override;
  file_status status(const path& p, std::error_code& error) const override;
  file_status symlink_status(const path& p, std::error_code& error) const override;
  std::int64_t file_size(const path& p, std::error_code& error) const override;
  path read_symlink(const path& p, std::error_code& error) const override;
  // Read and write access together; EROFS and EACCES answer false without error.
  bool is_writable(const path& p, std::error_code& error) const override;
  std::unique_ptr<base_directory> open_directory(const path& p,
                                                 std::error_code& error) const override;
  space_info space(const path& p, std::error_code& error) const override;
  // Reports a failed close; a size of 0 leaves an empty file.
  bool resize(const path& p, unsigned long size, std::error_code& error) const override;
  // TMPDIR, TMP, TEMP, TEMPDIR (the first set, even empty; never fails),
  // else user_temp_directory of "/tmp" with its outcome.
  path temp_directory_path(std::error_code& error) const override;
  path getcwd(std::error_code& error) const override;
  bool chdir(const path& p, std::error_code& error) const override;
  path absolute_path(const path& p, std::error_code& error) const override;
  // Mode 0775 under the process's umask.
  bool mkdir(const path& p, std::error_code& error) const override;
  bool rmdir(const path& p, std::error_code& error) const override;
  bool rename(const path& from, const path& to, std::error_code& error) const override;
  // Writes "Symlink <target> : <link>" to standard error first, every call.
  bool symlink(const path& link, const path& target, std::error_code& error) const override;
  // EINVAL for anything but a regular file (a link included).
  bool set_executable(const path& p, bool executable, std::error_code& error) const override;
  file_time last_write_time(const path& p, std::error_code& error) const override;
  // Retries fopen while it fails with EINTR or EAGAIN. An "x" mode is
  // fopen's own (C11): the file is opened with O_CREAT | O_EXCL. "wn" and
  // "wbn" are open(2) with O_NOFOLLOW and O_CLOEXEC, mode 0666 under the
  // umask, then fdopen.
  file_handle open_file(const path& p, const char* mode, std::error_code& error) const override;
  std::int64_t file_size(file_handle& handle, std::error_code& error) const override;
  std::uint32_t permission_bits(const path& p, std::error_code& error) const override;
  // fchmod of the stream's descriptor.
  bool set_permission_bits(file_handle& handle, std::uint32_t bits,
                           std::error_code& error) const override;
  // fflush, then fsync (F_FULLFSYNC on macOS, which fsync alone does not
  // bring to the disk's own cache); EINVAL for a null handle.
  bool syncFile(file_handle& handle, std::error_code& error) const override;
  bool close_file(file_handle& handle, std::error_code& error) const override;
  // A stream error is reported as EIO.
  bool read_file(file_handle& handle, std::string& out, unsigned long count,
                 std::error_code& error) const override;
  bool write_file(file_handle& handle, const char* data, unsigned long size,
                  std::error_code& error) const override;
  bool set_file_pointer(file_handle& handle, unsigned long offset,
                        std::error_code& error) const override;
  bool remove_impl(const path& p, std::error_code& error) const override;
};

// base / "zelvik-<effective uid>", created with mode 0700 when missing. Used
// only when it is a directory (not a link) owned by the effective user with
// no group or other permission bits: otherwise EACCES, or the system's error
// when it cannot be made or examined, and the empty path; what is there is
// left as it was.
path user_temp_directory(const path& base, std::error_code& error);

}  // namespace zelvik::filesystem
