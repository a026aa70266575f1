/*
 * Runs both file readers against a temporary directory through a filesystem that counts its calls
 * and can be told to fail. Two outcomes are kept apart: a filesystem failure comes back in ec,
 * while contents that cannot be used give no document and a clear ec.
 */
#include "vostek/ManifestReaders.h"
#include "vostek/Manifests.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {

using test_support::FaultyFilesystem;
using test_support::FsOp;

class ManifestFiles : public ::testing::Test {
 protected:
  void SetUp() override { vostek::init(); }

  test_support::TempDir dir_;
  FaultyFilesystem fs_;
};

TEST_F(ManifestFiles, ReadsAWholeFileAndClearsTheError) {
  dir_.write("mac-os.json", R"({"launcher-core-ng": [{"version": {"name": "1.0.8"}}]})");
  dir_.write("all.json", R"({"mac-os": {"c": [{}, {}]}})");
  // Starts as an error, so a reader that merely left ec untouched would fail the check below.
  std::error_code ec = std::make_error_code(std::errc::io_error);

  auto const product = vostek::product::fromVostekManifestFile(fs_, dir_ / "mac-os.json", ec);
  ASSERT_TRUE(product);
  EXPECT_FALSE(ec);
  EXPECT_EQ(*product->at("launcher-core-ng")[0].version->name, "1.0.8");

  ec = std::make_error_code(std::errc::io_error);
  auto const all =
      vostek::product_all_platforms::fromVostekManifestFile(fs_, dir_ / "all.json", ec);
  ASSERT_TRUE(all);
  EXPECT_FALSE(ec);
  EXPECT_EQ(all->at("mac-os").at("c").size(), 2u);
  // Two files read, two closes: neither reader leaves its file open.
  EXPECT_EQ(fs_.calls(FsOp::close_file), 2);
}

TEST_F(ManifestFiles, ContentProblemsLeaveTheErrorClear) {
  dir_.write("empty.json", "");
  dir_.write("bad.json", R"({"c": [{"availability": {"progress": "x"}}]})");
  // One file is empty, the other has a string where progress needs an integer; the caller gets no
  // document in either case.
  for (char const* name : {"empty.json", "bad.json"}) {
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_FALSE(vostek::product::fromVostekManifestFile(fs_, dir_ / name, ec)) << name;
    EXPECT_FALSE(ec) << name;
    ec = std::make_error_code(std::errc::io_error);
    EXPECT_FALSE(vostek::product_all_platforms::fromVostekManifestFile(fs_, dir_ / name, ec))
        << name;
    EXPECT_FALSE(ec) << name;
  }
}

// The file is read by the filesystem's bounded whole-file read, whose faults
// are tested with it; here only that its error is handed back by both readers.
TEST_F(ManifestFiles, FilesystemErrorsAreHandedBack) {
  dir_.write("m.json", "{}");
  fs_.failOn(FsOp::read_file, dir_ / "m.json", std::errc::io_error);
  std::error_code ec;
  EXPECT_FALSE(vostek::product::fromVostekManifestFile(fs_, dir_ / "m.json", ec));
  EXPECT_EQ(ec, std::errc::io_error);
  // Nothing was written at this path, so this is a lookup error, and it must replace the io_error
  // still in ec.
  EXPECT_FALSE(vostek::product_all_platforms::fromVostekManifestFile(fs_, dir_ / "folder", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
