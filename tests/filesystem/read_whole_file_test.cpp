/*
 * Runs readWholeFile against real files in a temporary directory, through a filesystem that can be
 * told to fail and that counts its calls. One test covers success; the other is a table of
 * failures, each with the error expected and the exact number of opens, reads and closes. Both
 * pass in a string holding "stale", so leftover text would show.
 */
#include "filesystem/read_whole_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>

#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {

using test_support::FaultyFilesystem;
using test_support::FsOp;
using zelvik::filesystem::path;

// A read that fails without saying why, as a filesystem may.
class SilentlyFailingRead : public FaultyFilesystem {
 public:
  bool read_file(zelvik::filesystem::file_handle& handle, std::string& out, unsigned long count,
                 std::error_code& error) const override {
    // The real read still runs, so it is counted and may have put bytes in out. The caller has
    // just the false result to go by.
    FaultyFilesystem::read_file(handle, out, count, error);
    error.clear();
    return false;
  }
};

TEST(ReadWholeFile, ReadsEveryByteAndClearsTheError) {
  test_support::TempDir dir;
  // The length is given because the text holds a zero byte: 5 + 1 + 6 + 1 = 13. Without it the
  // string would end after "line\n".
  const std::string content("line\n\0binary\xff", 13);
  dir.write("f", content);
  dir.write("empty", "");
  FaultyFilesystem fs;
  // A failure to close is not reported: the bytes were read.
  fs.failOn(FsOp::close_file, dir / "f", std::errc::io_error);
  for (const char* name : {"f", "empty"}) {
    SCOPED_TRACE(name);
    std::string text = "stale";
    std::error_code error = std::make_error_code(std::errc::interrupted);
    EXPECT_TRUE(zelvik::filesystem::readWholeFile(fs, dir / name, text, error));
    EXPECT_EQ(text, name == std::string("f") ? content : "");
    EXPECT_FALSE(error);
    // A zero code of the generic category would pass the check above. The system category shows
    // that the error was cleared, as clear() sets it.
    EXPECT_EQ(error.category(), std::system_category());
  }
  EXPECT_EQ(fs.calls(FsOp::close_file), 2);
}

TEST(ReadWholeFile, FailuresLeaveTheirErrorAndNoText) {
  test_support::TempDir dir;
  dir.write("m.json", "{}");
  dir.mkdir("folder");
  struct Case {
    const char* what;
    std::string name;
    std::optional<FsOp> fault;
    std::errc expected;
    int opens;
    int reads;
    int closes;  // an opened file is always closed
  } const cases[] = {
      {"missing", "absent.json", std::nullopt, std::errc::no_such_file_or_directory, 0, 0, 0},
      // No size (-1 without an error): it must fail before a read of that many bytes.
      {"not a regular file", "folder", std::nullopt, std::errc::invalid_argument, 0, 0, 0},
      {"size unknown", "m.json", FsOp::file_size, std::errc::permission_denied, 0, 0, 0},
      {"cannot open", "m.json", FsOp::open_file, std::errc::permission_denied, 1, 0, 0},
      {"cannot read", "m.json", FsOp::read_file, std::errc::io_error, 1, 1, 1},
      {"cannot read, nothing said", "m.json", std::nullopt, std::errc::io_error, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The silent case is picked by its label, since it has no fault to set. The two texts must
    // stay equal, or the case runs on a filesystem whose read succeeds.
    const bool silent = c.what == std::string("cannot read, nothing said");
    SilentlyFailingRead silentFs;
    FaultyFilesystem faultyFs;
    FaultyFilesystem& fs = silent ? silentFs : faultyFs;
    if (c.fault) fs.failOn(*c.fault, dir / c.name, c.expected);
    std::string text = "stale";
    std::error_code error;

    EXPECT_FALSE(zelvik::filesystem::readWholeFile(fs, dir / c.name, text, error));
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(text, "");
    EXPECT_EQ(fs.calls(FsOp::open_file), c.opens);
    EXPECT_EQ(fs.calls(FsOp::read_file), c.reads);
    EXPECT_EQ(fs.calls(FsOp::close_file), c.closes);
  }
}

}  // namespace
