#pragma once

#include <string>
#include <string_view>

#include "filesystem/path.h"

namespace test_support {

// A fresh directory under the system's temporary directory, removed with all
// its content when the fixture is destroyed. Set-up helpers work through
// std::filesystem, independent of the code under test, and fail the test on
// error. Relative texts are in the Unix form.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const zelvik::filesystem::path& dir() const { return dir_; }
  // dir() joined with a relative Unix-form text.
  zelvik::filesystem::path operator/(const std::string& relative) const { return dir_ / relative; }
  // The Unix text of dir() / relative (dir() itself when empty).
  std::string text(const std::string& relative = "") const;

  // Creates or replaces a file, making missing parent directories.
  void write(const std::string& relative, std::string_view content) const;
  // The whole file; empty when it cannot be read (and the test fails).
  std::string read(const std::string& relative) const;
  // Creates a directory and its missing parents.
  void mkdir(const std::string& relative) const;
  // A symbolic link at relative whose target is the text given as is.
  void symlink(const std::string& relative, const std::string& target) const;
  // Whether anything, a dangling link included, is at relative.
  bool exists(const std::string& relative) const;
  // Permission bits (07777) of relative, links not followed.
  unsigned mode(const std::string& relative) const;
  void chmod(const std::string& relative, unsigned mode) const;

 private:
  zelvik::filesystem::path dir_;
};

}  // namespace test_support
