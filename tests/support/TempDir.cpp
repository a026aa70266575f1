/*
 * Makes a uniquely named directory for a test, resolves it to its real path and offers file
 * helpers on top of it. The constructor sets dir_ once; text() turns each helper's relative text
 * into an absolute one from it, and the destructor removes the tree. A set-up step that fails adds
 * a non-fatal gtest failure, so the test body carries on.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace test_support {
namespace stdfs = std::filesystem;

TempDir::TempDir() {
  std::error_code ec;
  stdfs::path base = stdfs::temp_directory_path(ec);
  if (ec || base.empty()) base = "/tmp";
  std::string pattern = (base / "zelvik-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  // The walk and the resolution tests compare real paths: resolve links in
  // the temporary directory's own path once, here.
  dir_ = zelvik::filesystem::path::fromUnixyPath(stdfs::canonical(buffer.data()).string());
}

TempDir::~TempDir() {
  // Still empty when the constructor returned early; there is nothing to remove then.
  if (dir_.components.empty()) return;
  std::error_code ec;
  stdfs::remove_all(dir_.toUnixyPath(), ec);
}

std::string TempDir::text(const std::string& relative) const {
  return relative.empty() ? dir_.toUnixyPath() : (dir_ / relative).toUnixyPath();
}

void TempDir::write(const std::string& relative, std::string_view content) const {
  const stdfs::path file = text(relative);
  std::error_code ec;
  stdfs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffered bytes, so a late write error shows in the state tested next, as
  // does a failed open.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << file;
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(text(relative), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << text(relative);
    return std::string();
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void TempDir::mkdir(const std::string& relative) const {
  std::error_code ec;
  stdfs::create_directories(text(relative), ec);
  if (ec) ADD_FAILURE() << "cannot create " << text(relative) << ": " << ec.message();
}

void TempDir::symlink(const std::string& relative, const std::string& target) const {
  std::error_code ec;
  stdfs::create_symlink(target, text(relative), ec);
  if (ec) ADD_FAILURE() << "cannot link " << text(relative) << ": " << ec.message();
}

bool TempDir::exists(const std::string& relative) const {
  // lstat examines a link itself; stat would report a dangling one as missing.
  struct stat st {};
  return ::lstat(text(relative).c_str(), &st) == 0;
}

unsigned TempDir::mode(const std::string& relative) const {
  struct stat st {};
  if (::lstat(text(relative).c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot stat " << text(relative);
    return 0;
  }
  // Drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

void TempDir::chmod(const std::string& relative, unsigned mode) const {
  // Unlike mode(), this follows links and changes the target.
  if (::chmod(text(relative).c_str(), mode) != 0)
    ADD_FAILURE() << "cannot chmod " << text(relative);
}

}  // namespace test_support
