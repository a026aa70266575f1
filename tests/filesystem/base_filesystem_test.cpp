/*
 * Tests the filesystem operations that are put together from simpler steps: copying through a
 * temporary file, claiming the first free name, removing trees and creating missing ancestors. The
 * bare base class has to refuse every operation; the other tests work in temporary directories,
 * mostly through a FaultyFilesystem that makes a chosen operation fail on a chosen path and counts
 * calls. Each fixture holds the directory, the filesystem and one error code that its test reuses
 * from call to call. Loops over faults therefore restore the files, clear the old fault and reset
 * the code before the next case.
 */
#include "filesystem/base_filesystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "filesystem/posix_filesystem.h"
#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {
using namespace zelvik::filesystem;
using test_support::FaultyFilesystem;
using test_support::FsOp;
using test_support::TempDir;
using zelvik::filesystem::file_handle;  // <fcntl.h> has a struct of that name

// Each lambda returns true when the operation gave the neutral result of its type: false, -1, an
// empty path, a null pointer or a record marked unknown or invalid. The name beside it identifies
// the operation in a failure message.
TEST(BaseFilesystem, EveryOperationIsUnsupported) {
  const base_filesystem bare;
  const path p = path::fromUnixyPath("/x");
  file_handle h;
  std::string out;
  const std::pair<const char*, std::function<bool(std::error_code&)>> cases[] = {
      {"exists", [&](auto& e) { return !bare.exists(p, e); }},
      {"status",
       [&](auto& e) {
         auto s = bare.status(p, e);
         return s.type == file_type::unknown && s.permissions == 0xFFFF;
       }},
      {"symlink_status",
       [&](auto& e) {
         auto s = bare.symlink_status(p, e);
         return s.type == file_type::unknown && s.permissions == 0xFFFF;
       }},
      {"file_size", [&](auto& e) { return bare.file_size(p, e) == -1; }},
      {"read_symlink", [&](auto& e) { return bare.read_symlink(p, e) == path(); }},
      {"is_writable", [&](auto& e) { return !bare.is_writable(p, e); }},
      {"open_directory", [&](auto& e) { return bare.open_directory(p, e) == nullptr; }},
      {"space",
       [&](auto& e) {
         auto s = bare.space(p, e);
         return !s.valid && s.capacity == 0 && s.free == 0 && s.available == 0;
       }},
      {"resize", [&](auto& e) { return !bare.resize(p, 1, e); }},
      {"temp_directory_path", [&](auto& e) { return bare.temp_directory_path(e) == path(); }},
      {"getcwd", [&](auto& e) { return bare.getcwd(e) == path(); }},
      {"chdir", [&](auto& e) { return !bare.chdir(p, e); }},
      {"absolute_path", [&](auto& e) { return bare.absolute_path(p, e) == path(); }},
      {"mkdir", [&](auto& e) { return !bare.mkdir(p, e); }},
      {"rmdir", [&](auto& e) { return !bare.rmdir(p, e); }},
      {"rename", [&](auto& e) { return !bare.rename(p, p, e); }},
      {"symlink", [&](auto& e) { return !bare.symlink(p, p, e); }},
      {"copy_file", [&](auto& e) { return !bare.copy_file(p, p, false, e); }},
      {"set_executable", [&](auto& e) { return !bare.set_executable(p, true, e); }},
      {"last_write_time", [&](auto& e) { return bare.last_write_time(p, e) == file_time(); }},
      {"open_file", [&](auto& e) { return !bare.open_file(p, "rb", e); }},
      {"handle file_size", [&](auto& e) { return bare.file_size(h, e) == -1; }},
      {"syncFile", [&](auto& e) { return !bare.syncFile(h, e); }},
      {"close_file", [&](auto& e) { return !bare.close_file(h, e); }},
      {"read_file", [&](auto& e) { return !bare.read_file(h, out, 1, e); }},
      {"write_file", [&](auto& e) { return !bare.write_file(h, "x", 1, e); }},
      {"set_file_pointer", [&](auto& e) { return !bare.set_file_pointer(h, 0, e); }},
      {"remove_impl", [&](auto& e) { return !bare.remove_impl(p, e); }},
      {"remove", [&](auto& e) { return !bare.remove(p, e); }},
      {"recursive_remove", [&](auto& e) { return !bare.recursive_remove(p, e); }},
      {"recursive_mkdir", [&](auto& e) { return !bare.recursive_mkdir(p, e); }},
  };
  for (const auto& [name, call] : cases) {
    // A fresh code for each case, so that not_supported left by the operation before cannot pass
    // for this one's.
    std::error_code ec;
    EXPECT_TRUE(call(ec)) << name << " gave a result other than the neutral one";
    EXPECT_EQ(ec, std::errc::not_supported) << name;
    // Comparing with std::errc also accepts an equivalent code of another category, so the
    // category needs its own check.
    EXPECT_EQ(ec.category(), std::generic_category()) << name;
  }
}

// The tests pin down how copy_file replaces a target: the data goes into a temporary beside it,
// which is renamed over the target at the end. Until that rename the old target has to stay as it
// was.
class CopyFile : public ::testing::Test {
 protected:
  TempDir tmp;
  FaultyFilesystem fs;
  std::error_code ec;

  // Everything left in the directory besides the given names.
  bool onlyHolds(std::initializer_list<const char*> names) {
    std::set<std::string> found;
    // This writes to the fixture's ec, so a test has to check the error of its copy before it
    // calls onlyHolds.
    auto listing = fs.open_directory(tmp.dir(), ec);
    std::string name;
    while (listing->advance(ec, name)) found.insert(name);
    // Equality of the sets catches a leftover temporary as well as a missing file, whatever order
    // the listing has.
    return found == std::set<std::string>(names.begin(), names.end());
  }
};

TEST_F(CopyFile, ReplacesTheTargetWithTheWholeContent) {
  std::string content;
  // 100000 bytes make three full chunks of 32768 and a rest of 1696. Since 32768 leaves 8 when
  // divided by 26, the second chunk starts with 'i' and the third with 'q', so a repeated or
  // swapped chunk changes the content.
  for (int i = 0; i < 100000; ++i)
    content += static_cast<char>('a' + i % 26);  // several 32 KiB chunks
  tmp.write("from", content);
  tmp.write("to", "old");
  EXPECT_TRUE(fs.copy_file(tmp / "from", tmp / "to", false, ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(tmp.read("to"), content);
  EXPECT_TRUE(onlyHolds({"from", "to"}));
}

// The flag decides, not the mode of the source: a 0755 file copied with false loses all three
// execute bits, and a 0644 file copied with true gains all three.
TEST_F(CopyFile, SetsOrClearsTheExecutePermission) {
  tmp.write("tool", "#!");
  tmp.chmod("tool", 0755);
  tmp.write("plain", "x");
  tmp.chmod("plain", 0644);
  EXPECT_TRUE(fs.copy_file(tmp / "tool", tmp / "copy_plain", false, ec));
  EXPECT_EQ(tmp.mode("copy_plain") & 0111, 0u);
  EXPECT_TRUE(fs.copy_file(tmp / "plain", tmp / "copy_tool", true, ec));
  EXPECT_EQ(tmp.mode("copy_tool") & 0111, 0111u);
}

// There is no data to write here, yet the target has to be created.
TEST_F(CopyFile, EmptySourceGivesEmptyTarget) {
  tmp.write("empty", "");
  EXPECT_TRUE(fs.copy_file(tmp / "empty", tmp / "to", false, ec));
  EXPECT_TRUE(tmp.exists("to"));
  EXPECT_EQ(tmp.read("to"), "");
}

TEST_F(CopyFile, TargetInAMissingDirectoryLeavesNothing) {
  tmp.write("from", "x");
  EXPECT_FALSE(fs.copy_file(tmp / "from", tmp / "missing/to", false, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(onlyHolds({"from"}));
  // Here the source is missing instead of the target's directory; this must not leave a temporary
  // behind either.
  EXPECT_FALSE(fs.copy_file(tmp / "nothing", tmp / "to", false, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(onlyHolds({"from"}));
}

TEST_F(CopyFile, FailuresLeaveTheTargetAndRemoveTheTemporary) {
  // The temporary's name is the target's with ".tmp" appended. It lies in the same directory,
  // which keeps the final rename within one file system.
  const path temp = tmp / "to.tmp";
  struct Case {
    FsOp op;
    path where;
    std::errc error;
  };
  // One fault for each step that can fail once the files are open. The rename is matched by its
  // destination, hence "to" and not the temporary.
  const Case cases[] = {
      {FsOp::read_file, tmp / "from", std::errc::io_error},
      {FsOp::write_file, temp, std::errc::no_space_on_device},
      {FsOp::close_file, temp, std::errc::no_space_on_device},
      {FsOp::set_executable, temp, std::errc::operation_not_permitted},
      {FsOp::rename, tmp / "to", std::errc::permission_denied},
  };
  tmp.write("from", "new content");
  for (const auto& c : cases) {
    // Written anew for each case, so that a target replaced by mistake in one case does not
    // disturb the next.
    tmp.write("to", "old");
    fs.clearFaults();
    fs.failOn(c.op, c.where, c.error);
    ec.clear();
    EXPECT_FALSE(fs.copy_file(tmp / "from", tmp / "to", false, ec));
    // Two cases expect the same error, so the message carries the operation's number to tell them
    // apart.
    EXPECT_EQ(ec, c.error) << static_cast<int>(c.op);
    EXPECT_EQ(tmp.read("to"), "old");
    EXPECT_TRUE(onlyHolds({"from", "to"})) << static_cast<int>(c.op);
  }
}

// A step that fails without setting the error still fails the copy.
TEST_F(CopyFile, SilentFailuresAreReportedAsIoErrors) {
  const path temp = tmp / "to.tmp";
  struct Case {
    FsOp op;
    path where;
    int skip;
  };
  // The last number says how many matching calls succeed before the failure. With 1, the first
  // chunk is read or written normally and the second one fails, when the temporary already holds
  // part of the data.
  const Case cases[] = {
      {FsOp::open_file, tmp / "from", 0}, {FsOp::open_file, temp, 0},
      {FsOp::read_file, tmp / "from", 1},  // after one 32 KiB chunk: a truncated copy
      {FsOp::write_file, temp, 1},        {FsOp::close_file, temp, 0},
      {FsOp::set_executable, temp, 0},    {FsOp::rename, tmp / "to", 0},
  };
  // Longer than one chunk, because the cases that skip a call need a second read or write to fail.
  const std::string content(100000, 'c');
  tmp.write("from", content);
  for (const auto& c : cases) {
    tmp.write("to", "old");
    fs.clearFaults();
    fs.failSilentlyOn(c.op, c.where, c.skip);
    ec.clear();
    EXPECT_FALSE(fs.copy_file(tmp / "from", tmp / "to", false, ec)) << static_cast<int>(c.op);
    // The failed step left ec clear, so copy_file has to supply io_error itself; otherwise the
    // caller would see false with no reason.
    EXPECT_EQ(ec, std::errc::io_error) << static_cast<int>(c.op);
    EXPECT_EQ(tmp.read("to"), "old");
    EXPECT_TRUE(onlyHolds({"from", "to"})) << static_cast<int>(c.op);
  }
}

// The limit is the last number tried, not a count: with 2 the candidates are f0, f1 and f2. The
// first two are taken, so f2 is created.
TEST(CreateFirstFree, SkipsTakenNamesAndReportsWhenAllAreTaken) {
  TempDir tmp;
  posix_filesystem fs;
  std::error_code ec;
  const auto name = [&tmp](int n) { return tmp / ("f" + std::to_string(n)); };
  tmp.write("f0", "taken");
  // A link to nothing still occupies its name. The "x" in the mode asks for exclusive creation,
  // which must not follow the link and create "nowhere".
  tmp.symlink("f1", tmp.text("nowhere"));
  path created;
  file_handle handle = createFirstFree(fs, 2, name, "wbx", created, ec);
  // Fatal, since the lines below close and compare what this call created.
  ASSERT_TRUE(handle);
  EXPECT_FALSE(ec);
  EXPECT_EQ(created.compare(tmp / "f2"), 0);
  EXPECT_TRUE(fs.close_file(handle, ec));
  EXPECT_EQ(tmp.read("f0"), "taken");
  EXPECT_FALSE(tmp.exists("nowhere"));

  // f2 now exists as well, so the candidates 0 to 2 are used up.
  EXPECT_FALSE(createFirstFree(fs, 2, name, "wbx", created, ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  // An error other than a taken name is passed on as it is, not turned into file_exists. The
  // naming function ignores its number because limit 0 allows a single candidate.
  EXPECT_FALSE(createFirstFree(
      fs, 0, [&tmp](int) { return tmp / "missing/f"; }, "wbx", created, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// The clean-up may only delete a temporary that this copy opened itself. Otherwise a failed copy
// would destroy a file that belongs to someone else.
TEST_F(CopyFile, TemporaryThatCannotBeOpenedIsNotRemoved) {
  tmp.write("from", "x");
  tmp.write("to.tmp", "someone else's");
  fs.failOn(FsOp::open_file, tmp / "to.tmp", std::errc::permission_denied);
  EXPECT_FALSE(fs.copy_file(tmp / "from", tmp / "to", false, ec));
  EXPECT_EQ(ec, std::errc::permission_denied);
  EXPECT_EQ(tmp.read("to.tmp"), "someone else's");
  // The count also rules out a removal that was attempted and failed.
  EXPECT_EQ(fs.calls(FsOp::remove_impl), 0);
}

// The code starts out as an unrelated error, so a call that succeeds without clearing it is
// noticed.
class Remove : public ::testing::Test {
 protected:
  TempDir tmp;
  FaultyFilesystem fs;
  std::error_code ec = std::make_error_code(std::errc::interrupted);
};

TEST_F(Remove, MissingPathSucceeds) {
  EXPECT_TRUE(fs.remove(tmp / "missing", ec));
  EXPECT_FALSE(ec);
  // The call above cleared the code, so it is set again for the recursive variant.
  ec = std::make_error_code(std::errc::interrupted);
  EXPECT_TRUE(fs.recursive_remove(tmp / "missing", ec));
  EXPECT_FALSE(ec);
}

TEST_F(Remove, RemovesOneEntry) {
  tmp.write("f", "x");
  tmp.write("full/f", "x");
  EXPECT_TRUE(fs.remove(tmp / "f", ec));
  EXPECT_FALSE(tmp.exists("f"));
  // remove takes one entry and does not descend, so a directory with content is refused.
  EXPECT_FALSE(fs.remove(tmp / "full", ec));
  EXPECT_EQ(ec, std::errc::directory_not_empty);
  EXPECT_TRUE(tmp.exists("full/f"));
}

// "../dir" is read from within tree and leads to the dir beside it. A walk that followed link2
// would delete dir/keep, which has to survive.
TEST_F(Remove, LinksToDirectoriesGoWithoutTheirTargets) {
  tmp.write("dir/keep", "x");
  tmp.symlink("link1", "dir");
  tmp.write("tree/inner", "x");
  tmp.symlink("tree/link2", "../dir");
  EXPECT_TRUE(fs.remove(tmp / "link1", ec));
  EXPECT_TRUE(fs.recursive_remove(tmp / "tree", ec));
  EXPECT_FALSE(ec);
  EXPECT_FALSE(tmp.exists("link1") || tmp.exists("tree"));
  EXPECT_EQ(tmp.read("dir/keep"), "x");

  // The same rule holds when the link is the starting point of the recursive removal and not an
  // entry met on the way.
  tmp.symlink("link3", "dir");
  EXPECT_TRUE(fs.recursive_remove(tmp / "link3", ec));
  EXPECT_FALSE(tmp.exists("link3"));
  EXPECT_TRUE(tmp.exists("dir/keep"));
}

// Mixes a deep chain, an empty directory and a file next to a directory. Each directory can go
// only after its content, since rmdir refuses one that is not empty.
TEST_F(Remove, RecursiveRemoveOfATree) {
  tmp.write("t/a/b/c/file", "x");
  tmp.mkdir("t/a/empty");
  tmp.write("t/top", "x");
  EXPECT_TRUE(fs.recursive_remove(tmp / "t", ec));
  EXPECT_FALSE(ec);
  EXPECT_FALSE(tmp.exists("t"));
}

TEST_F(Remove, RecursiveRemoveStopsAtTheFirstFailure) {
  tmp.write("t/a/stuck", "x");
  tmp.write("t/a/other", "x");
  // Whether "other" is already gone when this fails depends on the order of the listing, so
  // nothing is asserted about it.
  fs.failOn(FsOp::remove_impl, tmp / "t/a/stuck", std::errc::permission_denied);
  EXPECT_FALSE(fs.recursive_remove(tmp / "t", ec));
  EXPECT_EQ(ec, std::errc::permission_denied);
  EXPECT_TRUE(tmp.exists("t/a/stuck"));
  EXPECT_EQ(fs.calls(FsOp::rmdir), 0);  // neither t/a nor t was attempted

  struct Case {
    FsOp op;
    std::string where;
  };
  // The cases share the tree left by the failure above, and their order matters. The rmdir case
  // removes everything below t before it fails, so it comes last; the open_directory case needs
  // t/a to exist.
  const Case cases[] = {
      {FsOp::open_directory, "t/a"},
      {FsOp::read_directory, "t"},
      {FsOp::symlink_status, "t"},
      {FsOp::rmdir, "t"},
  };
  for (const auto& c : cases) {
    fs.clearFaults();
    fs.failOn(c.op, tmp / c.where, std::errc::io_error);
    ec.clear();
    EXPECT_FALSE(fs.recursive_remove(tmp / "t", ec)) << c.where;
    EXPECT_EQ(ec, std::errc::io_error) << c.where;
    EXPECT_TRUE(tmp.exists("t"));
  }
}

// A listing that reads every name up front and so is finished as soon as
// its last name was handed out.
class ReadAheadListing : public base_directory {
 public:
  explicit ReadAheadListing(std::vector<std::string> names) : names_(std::move(names)) {}
  // The end of the list gives false and an empty name but leaves the error alone, so a caller
  // tells the end from a failure by the error.
  bool advance(std::error_code&, std::string& name) override {
    if (finished()) {
      name.clear();
      return false;
    }
    // The index moves before the caller handles the name. With a single name, finished() is
    // already true while that entry is still being removed.
    name = names_[next_++];
    return true;
  }
  bool finished() const override { return next_ >= names_.size(); }

 private:
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

// Lists ahead, and removes what it is asked to but then reports a failure for
// one path, as a network volume may: the walk sees a failed last entry and a
// folder it could still remove.
class RemovesButFails : public zelvik::filesystem::posix_filesystem {
 public:
  explicit RemovesButFails(path victim) : victim_(std::move(victim)) {}
  // Drains the real listing before the walk removes anything. The loop tests the error before it
  // touches the listing, and after a failed open the caller gets an empty listing with the error
  // set.
  std::unique_ptr<base_directory> open_directory(const path& p,
                                                 std::error_code& error) const override {
    auto listing = posix_filesystem::open_directory(p, error);
    std::vector<std::string> names;
    std::string name;
    while (!error && listing->advance(error, name)) names.push_back(name);
    return std::make_unique<ReadAheadListing>(std::move(names));
  }
  bool remove_impl(const path& p, std::error_code& error) const override {
    // A real failure keeps its own error; the invented one is reported only after the victim has
    // truly been removed.
    if (!posix_filesystem::remove_impl(p, error)) return false;
    if (p != victim_) return true;
    error = std::make_error_code(std::errc::io_error);
    return false;
  }

 private:
  path victim_;
};

// After its only entry the listing is finished and t is empty. A walk that checked just for the
// end of the listing would go on to remove t and lose the error.
TEST_F(Remove, RecursiveRemoveReportsAFailedEntryThatWasTheLast) {
  tmp.write("t/only", "x");
  const RemovesButFails removing(tmp / "t/only");
  EXPECT_FALSE(removing.recursive_remove(tmp / "t", ec));
  EXPECT_EQ(ec, std::errc::io_error);
  EXPECT_TRUE(tmp.exists("t"));  // the first failure keeps the folder
}

class RecursiveMkdir : public ::testing::Test {
 protected:
  TempDir tmp;
  FaultyFilesystem fs;
  std::error_code ec = std::make_error_code(std::errc::interrupted);
};

TEST_F(RecursiveMkdir, CreatesEveryMissingAncestor) {
  EXPECT_TRUE(fs.recursive_mkdir(tmp / "a/b/c", ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs.status(tmp / "a/b/c", ec).type, file_type::directory);
}

TEST_F(RecursiveMkdir, ExistingDirectoryCreatesNothing) {
  tmp.mkdir("d");
  EXPECT_TRUE(fs.recursive_mkdir(tmp / "d", ec));
  EXPECT_FALSE(ec);
  // The count shows that the directory was recognised beforehand, not that a failing mkdir was
  // tolerated.
  EXPECT_EQ(fs.calls(FsOp::mkdir), 0);
  tmp.symlink("link", "d");
  EXPECT_TRUE(fs.recursive_mkdir(tmp / "link/new", ec));  // a link to a directory counts as one
  EXPECT_TRUE(tmp.exists("d/new"));
}

// The file stands in the way first as an ancestor and then as the requested path itself; both give
// the same error.
TEST_F(RecursiveMkdir, NonDirectoryInTheWay) {
  tmp.write("file", "x");
  EXPECT_FALSE(fs.recursive_mkdir(tmp / "file/below", ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
  EXPECT_FALSE(fs.recursive_mkdir(tmp / "file", ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
}

TEST_F(RecursiveMkdir, RelativePathsAreNormalisedBelowTheCurrentDirectory) {
  const path before = fs.getcwd(ec);
  // Fatal, because without the change the relative directories would be created wherever the test
  // happens to run.
  ASSERT_TRUE(fs.chdir(tmp.dir(), ec));
  // The path is reduced to b/c before anything is created, so a never appears. Creating it piece
  // by piece would leave a behind.
  EXPECT_TRUE(fs.recursive_mkdir(path::fromUnixyPath("a/../b/c"), ec));
  EXPECT_TRUE(fs.chdir(before, ec));
  EXPECT_TRUE(tmp.exists("b/c"));
  EXPECT_FALSE(tmp.exists("a"));
}

TEST_F(RecursiveMkdir, Failures) {
  // A relative path needs the current directory, so its failure is the result.
  fs.failOnAll(FsOp::getcwd, std::errc::permission_denied);
  EXPECT_FALSE(fs.recursive_mkdir(path::fromUnixyPath("rel"), ec));
  EXPECT_EQ(ec, std::errc::permission_denied);

  fs.clearFaults();
  fs.failOn(FsOp::mkdir, tmp / "a", std::errc::read_only_file_system);
  EXPECT_FALSE(fs.recursive_mkdir(tmp / "a/b", ec));
  EXPECT_EQ(ec, std::errc::read_only_file_system);
  EXPECT_FALSE(tmp.exists("a"));

  fs.clearFaults();
  // Only a status that means "missing" allows creation; another error stops the call.
  fs.failOn(FsOp::status, tmp / "a", std::errc::io_error);
  EXPECT_FALSE(fs.recursive_mkdir(tmp / "a/b", ec));
  EXPECT_EQ(ec, std::errc::io_error);

  // A status query that says ENOENT counts as a missing path.
  fs.clearFaults();
  fs.failOn(FsOp::status, tmp / "a", std::errc::no_such_file_or_directory);
  EXPECT_TRUE(fs.recursive_mkdir(tmp / "a/b", ec));
  EXPECT_TRUE(tmp.exists("a/b"));
}

// Checks the helper itself. With one call skipped, the first query of f succeeds and the second
// fails, while g is unaffected. The count of 3 includes the failed call and covers both paths.
TEST(FaultyFilesystem, SkipsThenFailsOnlyTheChosenPath) {
  TempDir tmp;
  FaultyFilesystem fs;
  std::error_code ec;
  tmp.write("f", "x");
  tmp.write("g", "x");
  fs.failOn(FsOp::exists, tmp / "f", std::errc::permission_denied, 1);
  EXPECT_TRUE(fs.exists(tmp / "f", ec));
  EXPECT_FALSE(fs.exists(tmp / "f", ec));
  EXPECT_EQ(ec, std::errc::permission_denied);
  EXPECT_TRUE(fs.exists(tmp / "g", ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs.calls(FsOp::exists), 3);
}

}  // namespace
