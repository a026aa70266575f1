#include "filesystem/posix_filesystem.h"

#include <gtest/gtest.h>

#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {
using namespace zelvik::filesystem;
using test_support::TempDir;

TEST(PosixFilesystem, WritesAndReadsAFile) {
  TempDir tmp;
  posix_filesystem fs;
  std::error_code ec;
  file_handle h = fs.open_file(tmp / "f", "wb", ec);
  ASSERT_FALSE(ec);
  EXPECT_TRUE(fs.write_file(h, "hello", 5, ec));
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_FALSE(h);
  EXPECT_EQ(tmp.read("f"), "hello");
}

}  // namespace
