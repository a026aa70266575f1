#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "filesystem/posix_filesystem.h"

namespace test_support {

// The operations a FaultyFilesystem can make fail. read_directory is
// base_directory::advance of a listing; handle_file_size is file_size of an
// open handle.
enum class FsOp {
  exists,
  status,
  symlink_status,
  file_size,
  read_symlink,
  is_writable,
  open_directory,
  read_directory,
  space,
  resize,
  temp_directory_path,
  getcwd,
  chdir,
  absolute_path,
  mkdir,
  rmdir,
  rename,
  symlink,
  set_executable,
  last_write_time,
  open_file,
  handle_file_size,
  syncFile,
  close_file,
  read_file,
  write_file,
  set_file_pointer,
  remove_impl,
};

// posix_filesystem whose chosen operations on chosen paths fail with a chosen
// error and the operation's neutral result, so error paths are testable as
// root. A path matches when it equals the operation's path (either path of
// rename and symlink; for handle operations the path the handle was opened
// with; for read_directory the listing's directory). Thread-safe.
class FaultyFilesystem : public zelvik::filesystem::posix_filesystem {
 public:
  using path = zelvik::filesystem::path;
  using base_filesystem::absolute_path;

  // op on p fails with error from now on, after the first `skip` matching
  // calls have passed through unharmed.
  void failOn(FsOp op, const path& p, std::errc error, int skip = 0);
  // op on every path fails with error, after `skip` passing calls.
  void failOnAll(FsOp op, std::errc error, int skip = 0);
  // op on p gives its neutral result (a failure) with error cleared, as a
  // faulty implementation might, after `skip` passing calls.
  void failSilentlyOn(FsOp op, const path& p, int skip = 0);
  void clearFaults();
  // How often op was called on any path, failed or not.
  int calls(FsOp op) const;

  bool exists(const path& p, std::error_code& error) const override;
  zelvik::filesystem::file_status status(const path& p, std::error_code& error) const override;
  zelvik::filesystem::file_status symlink_status(const path& p,
                                                 std::error_code& error) const override;
  std::int64_t file_size(const path& p, std::error_code& error) const override;
  path read_symlink(const path& p, std::error_code& error) const override;
  bool is_writable(const path& p, std::error_code& error) const override;
  std::unique_ptr<zelvik::filesystem::base_directory> open_directory(
      const path& p, std::error_code& error) const override;
  zelvik::filesystem::space_info space(const path& p, std::error_code& error) const override;
  bool resize(const path& p, unsigned long size, std::error_code& error) const override;
  path temp_directory_path(std::error_code& error) const override;
  path getcwd(std::error_code& error) const override;
  bool chdir(const path& p, std::error_code& error) const override;
  path absolute_path(const path& p, std::error_code& error) const override;
  bool mkdir(const path& p, std::error_code& error) const override;
  bool rmdir(const path& p, std::error_code& error) const override;
  bool rename(const path& from, const path& to, std::error_code& error) const override;
  bool symlink(const path& link, const path& target, std::error_code& error) const override;
  bool set_executable(const path& p, bool executable, std::error_code& error) const override;
  zelvik::filesystem::file_time last_write_time(const path& p,
                                                std::error_code& error) const override;
  zelvik::filesystem::file_handle open_file(const path& p, const char* mode,
                                            std::error_code& error) const override;
  std::int64_t file_size(zelvik::filesystem::file_handle& handle,
                         std::error_code& error) const override;
  bool syncFile(zelvik::filesystem::file_handle& handle, std::error_code& error) const override;
  bool close_file(zelvik::filesystem::file_handle& handle, std::error_code& error) const override;
  bool read_file(zelvik::filesystem::file_handle& handle, std::string& out, unsigned long count,
                 std::error_code& error) const override;
  bool write_file(zelvik::filesystem::file_handle& handle, const char* data, unsigned long size,
                  std::error_code& error) const override;
  bool set_file_pointer(zelvik::filesystem::file_handle& handle, unsigned long offset,
                        std::error_code& error) const override;
  bool remove_impl(const path& p, std::error_code& error) const override;

  // Whether op on any of the given paths is to fail now; counts the call and
  // sets error when it is. For wrappers of this class (e.g. a listing).
  bool inject(FsOp op, std::initializer_list<const path*> paths, std::error_code& error) const;

 private:
  struct Rule {
    FsOp op;
    std::optional<path> target;
    std::errc error;
    int skip;
    bool silent = false;
  };
  std::optional<path> openedFrom(const zelvik::filesystem::file_handle& handle) const;
  bool injectHandle(FsOp op, const zelvik::filesystem::file_handle& handle,
                    std::error_code& error) const;

  mutable std::mutex mutex_;
  mutable std::vector<Rule> rules_;
  mutable std::map<FsOp, int> calls_;
  mutable std::map<std::FILE*, path> handles_;
};

}  // namespace test_support
