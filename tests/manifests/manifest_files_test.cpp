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
  EXPECT_EQ(fs_.calls(FsOp::close_file), 2);
}

TEST_F(ManifestFiles, ContentProblemsLeaveTheErrorClear) {
  dir_.write("empty.json", "");
  dir_.write("bad.json", R"({"c": [{"availability": {"progress": "x"}}]})");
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

TEST_F(ManifestFiles, AMissingFileIsNotOpened) {
  std::error_code ec;
  EXPECT_FALSE(vostek::product::fromVostekManifestFile(fs_, dir_ / "missing.json", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(fs_.calls(FsOp::open_file), 0);
}

// A directory has no size (-1 without an error); it must fail before any
// read is asked for that many bytes.
TEST_F(ManifestFiles, SomethingOtherThanAFileFailsWithoutReading) {
  dir_.mkdir("folder.json");
  std::error_code ec;
  EXPECT_FALSE(vostek::product::fromVostekManifestFile(fs_, dir_ / "folder.json", ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_FALSE(
      vostek::product_all_platforms::fromVostekManifestFile(fs_, dir_ / "folder.json", ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_EQ(fs_.calls(FsOp::open_file), 0);
  EXPECT_EQ(fs_.calls(FsOp::read_file), 0);
}

TEST_F(ManifestFiles, FilesystemErrorsAreHandedBack) {
  dir_.write("m.json", "{}");
  struct Fault {
    FsOp op;
    std::errc error;
    int closes;  // an opened file is always closed
  } const faults[] = {
      {FsOp::file_size, std::errc::permission_denied, 0},
      {FsOp::open_file, std::errc::permission_denied, 0},
      {FsOp::read_file, std::errc::io_error, 1},
  };
  for (auto const& f : faults) {
    fs_.clearFaults();
    fs_.failOn(f.op, dir_ / "m.json", f.error);
    int const closesBefore = fs_.calls(FsOp::close_file);
    std::error_code ec;
    EXPECT_FALSE(vostek::product::fromVostekManifestFile(fs_, dir_ / "m.json", ec));
    EXPECT_EQ(ec, f.error);
    EXPECT_EQ(fs_.calls(FsOp::close_file) - closesBefore, f.closes);
  }

  // A failure to close is not reported.
  fs_.clearFaults();
  fs_.failOn(FsOp::close_file, dir_ / "m.json", std::errc::io_error);
  std::error_code ec;
  EXPECT_TRUE(vostek::product::fromVostekManifestFile(fs_, dir_ / "m.json", ec));
  EXPECT_FALSE(ec);
}

}  // namespace
