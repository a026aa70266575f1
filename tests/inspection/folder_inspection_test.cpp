/*
 * Inspects folders on disk and checks the release that comes out: directories, files with hash,
 * permissions and size, and links, all keyed by their path below the folder. A test builds its
 * tree in a temporary directory, sets any faults on the filesystem object, and then calls the
 * inspection, which walks the tree and has worker threads hash the files. Afterwards it compares
 * the release, the error code and the logged error lines. Logged lines, faults and the record of
 * opened files last for the whole test, so repeated inspections clear them or compare counts.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "inspection/inspection_support.h"
#include "solution/solution_support.h"
#include "support/TempDir.h"
#include "support/ThreadRefusal.h"
#include "utils/SHA1.h"
#include "vostek/Release.h"
#include "vostek/UpdateSolution.h"

namespace {

using inspection_test::P;
using solution_test::kExec;
using solution_test::kPlain;
using test_support::FsOp;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using vostek::file_entry;
using vostek::release;
using zelvik::filesystem::path;

// The system's own wording for the error, so that the expected log lines do not depend on the
// platform's text.
std::string message(std::errc e) { return std::make_error_code(e).message(); }

// Keeps the map's own order, so comparing the result with a list checks the order as well.
template <typename Map>
std::vector<path> keys(const Map& map) {
  std::vector<path> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

// A set has no key and value to unpack, so it needs this overload; as a plain function it is
// preferred to the template above.
std::vector<path> keys(const std::set<path, zelvik::filesystem::fast_path_compare>& set) {
  return {set.begin(), set.end()};
}

class FolderInspectionTest : public inspection_test::LoggedTest {
 protected:
  // Leaves its outcome in error_ and does not create the folder, so a test can inspect one that is
  // missing.
  release inspect(const std::string& relative = "root") {
    return release::fromInspectedFolder(fs_, tmp_ / relative, error_);
  }
  file_entry entry(const std::string& content, vostek::permissions permissions) const {
    return {SHA1::from_string(content), permissions, content.size()};
  }

  test_support::TempDir tmp_;
  inspection_test::OrderedFilesystem fs_;
  // Starts as an error, so that finding it clear proves the inspection cleared it.
  std::error_code error_ = std::make_error_code(std::errc::interrupted);
};

TEST_F(FolderInspectionTest, EmptyFolderHoldsOnlyItself) {
  tmp_.mkdir("root");
  const release r = inspect();
  EXPECT_TRUE(r.valid);
  EXPECT_FALSE(error_);
  // The empty path stands for the inspected folder itself.
  EXPECT_THAT(r.directories, ElementsAre(path()));
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_THAT(r.links, IsEmpty());
  EXPECT_THAT(r.sources, IsEmpty());
  EXPECT_THAT(errorLines(), IsEmpty());
}

TEST_F(FolderInspectionTest, MissingFolderIsInvalidAndEmpty) {
  const release r = inspect();
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(error_, std::errc::no_such_file_or_directory);
  // Comparing with an errc value would also accept the matching system error, so the category is
  // checked separately.
  EXPECT_EQ(error_.category(), std::generic_category());
  EXPECT_THAT(r.directories, IsEmpty());
  // The failed status query ends the inspection before the folder is opened.
  EXPECT_EQ(fs_.calls(FsOp::open_directory), 0);
  const std::string why = message(std::errc::no_such_file_or_directory);
  EXPECT_THAT(errorLines(),
              ElementsAre(EndsWith("symlink_status failed with path /.../root error: " + why),
                          EndsWith("Failed to iterate over the /.../root directory: " + why)));
}

TEST_F(FolderInspectionTest, DescribesDirectoriesFilesAndLinksWithoutFollowingLinks) {
  tmp_.write("root/a/x", "owner runs me");
  tmp_.chmod("root/a/x", 0744);
  tmp_.write("root/a/y", "others run me");
  // Group and others may execute this file but its owner may not. It is expected as plain, and a/x
  // with 0744 as executable, so the owner's bit decides.
  tmp_.chmod("root/a/y", 0655);
  tmp_.write("root/top", "");
  tmp_.mkdir("root/e/f");
  tmp_.symlink("root/l", "a/x");
  tmp_.symlink("root/dangling", "nowhere/at/all");
  tmp_.symlink("root/to-dir", "e");

  const release r = inspect();
  EXPECT_TRUE(r.valid);
  EXPECT_FALSE(error_);
  EXPECT_THAT(keys(r.directories), ElementsAre(path(), P("a"), P("e"), P("e/f")));
  // Paths with fewer components come first here, so top stands before a/x.
  EXPECT_THAT(r.files, ElementsAre(Pair(P("top"), entry("", kPlain)),
                                   Pair(P("a/x"), entry("owner runs me", kExec)),
                                   Pair(P("a/y"), entry("others run me", kPlain))));
  // Targets are kept as written, whether or not they exist. to-dir is listed as a link and not
  // walked, so the f inside e appears only once.
  EXPECT_THAT(r.links, ElementsAre(Pair(P("dangling"), P("nowhere/at/all")), Pair(P("l"), P("a/x")),
                                   Pair(P("to-dir"), P("e"))));
  EXPECT_THAT(errorLines(), IsEmpty());
}

TEST_F(FolderInspectionTest, EntryOfAnotherKindStopsTheWalkWithTheErrorClear) {
  tmp_.write("root/a", "before");
  tmp_.write("root/c", "after");
  ASSERT_EQ(::mkfifo(tmp_.text("root/b").c_str(), 0600), 0);

  const release r = inspect();
  // The error code alone would look like success here; valid is what tells that the walk stopped.
  EXPECT_FALSE(r.valid);
  EXPECT_FALSE(error_);
  // The walk goes by name: a was posted before the pipe b was met, and c was never reached.
  EXPECT_THAT(r.files, ElementsAre(Pair(P("a"), entry("before", kPlain))));
  EXPECT_THAT(errorLines(), ElementsAre(EndsWith("/.../b is something we can't handle yet\n")));
}

TEST_F(FolderInspectionTest, FileThatCannotBeHashedIsKeptWithAnEmptyHash) {
  tmp_.write("root/secret", "12345");
  tmp_.chmod("root/secret", 0700);
  tmp_.write("root/stamp", "12");
  // One file fails when it is opened, the other when its time is read for the hash cache. Both
  // keep their size and permissions, and the release stays valid, so an empty hash is the only
  // sign in it.
  fs_.failOn(FsOp::open_file, tmp_ / "root/secret", std::errc::permission_denied);
  fs_.failOn(FsOp::last_write_time, tmp_ / "root/stamp", std::errc::io_error);

  const release r = inspect();
  EXPECT_TRUE(r.valid);
  EXPECT_FALSE(error_);
  EXPECT_THAT(r.files, ElementsAre(Pair(P("secret"), file_entry{"", kExec, 5}),
                                   Pair(P("stamp"), file_entry{"", kPlain, 2})));
  const std::vector<std::string> logged = errorLines();
  // Worker threads do the hashing, so the order of these lines is not fixed.
  EXPECT_THAT(logged, ::testing::Contains(EndsWith("couldn't get file hash for /.../secret")));
  EXPECT_THAT(logged, ::testing::Contains(EndsWith("couldn't get file hash for /.../stamp")));
  EXPECT_THAT(logged, ::testing::Contains(HasSubstr("Error while caching hash for /.../stamp")));
}

// Tree walked in name order: d, d/f, f2, l.
TEST_F(FolderInspectionTest, FailuresStopTheWalkAndKeepWhatWasPostedBefore) {
  const struct {
    const char* what;
    FsOp op;
    std::string target;
    // How many matching calls succeed before the fault strikes.
    int skip;
    // How each expected line begins; the system's text for the error is added when comparing.
    std::vector<std::string> lines;
    std::vector<path> files;
    // A directory is posted before it is opened, so d and the root remain listed even when opening
    // them fails.
    std::vector<path> directories;
  } cases[] = {
      // The walk's own status query of f2 passes; the inspection's fails.
      {"status of an entry",
       FsOp::symlink_status,
       "root/f2",
       1,
       {"symlink_status failed with path /.../f2 error: ",
        "Failed to iterate over the /.../root directory: "},
       {P("d/f")},
       {path(), P("d")}},
      {"size of a file",
       FsOp::file_size,
       "root/f2",
       0,
       {"file_size failed with path /.../f2 error: ",
        "Failed to iterate over the /.../root directory: "},
       {P("d/f")},
       {path(), P("d")}},
      {"target of a link",
       FsOp::read_symlink,
       "root/l",
       0,
       {"read_symlink failed with path /.../l error: ",
        "Failed to iterate over the /.../root directory: "},
       {P("f2"), P("d/f")},
       {path(), P("d")}},
      {"walk's status query",
       FsOp::symlink_status,
       "root/f2",
       0,
       {"Failed to iterate over the /.../root directory: "},
       {P("d/f")},
       {path(), P("d")}},
      {"subdirectory that cannot be opened",
       FsOp::open_directory,
       "root/d",
       0,
       {"Error while iterating:", "Failed to iterate over the /.../root directory: "},
       {},
       {path(), P("d")}},
      {"listing that cannot be read",
       FsOp::read_directory,
       "root",
       0,
       {"Failed to iterate over the /.../root directory: "},
       {},
       {path()}},
      {"folder that cannot be opened",
       FsOp::open_directory,
       "root",
       0,
       {"Failed to iterate over the /.../root directory: "},
       {},
       {path()}},
      {"status of the folder itself",
       FsOp::symlink_status,
       "root",
       0,
       {"symlink_status failed with path /.../root error: ",
        "Failed to iterate over the /.../root directory: "},
       {},
       {}},
  };
  tmp_.write("root/d/f", "in d");
  tmp_.write("root/f2", "file two");
  tmp_.symlink("root/l", "f2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    // Removes the previous round's fault, which would otherwise still strike.
    fs_.clearFaults();
    fs_.failOn(c.op, tmp_ / c.target, std::errc::permission_denied, c.skip);

    const release r = inspect();
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(error_, std::errc::permission_denied);
    EXPECT_EQ(keys(r.files), c.files);
    EXPECT_EQ(keys(r.directories), c.directories);
    // The link l comes last in the walk, and each fault strikes at l or before it.
    EXPECT_THAT(r.links, IsEmpty());
    const std::vector<std::string> logged = errorLines();
    // The loop below indexes the expected lines by the logged count, so a mismatch has to end the
    // test here.
    ASSERT_EQ(logged.size(), c.lines.size());
    for (std::size_t i = 0; i < logged.size(); ++i)
      EXPECT_THAT(logged[i], HasSubstr(c.lines[i] + message(std::errc::permission_denied)));
  }
}

TEST_F(FolderInspectionTest, FolderThatIsALinkIsInspectedThroughIt) {
  tmp_.write("real/a/x", "x");
  tmp_.symlink("real/a/l", "x");
  tmp_.symlink("root", "real");

  const release through = inspect("root");
  EXPECT_TRUE(through.valid);
  EXPECT_FALSE(error_);
  const release direct = inspect("real");
  EXPECT_EQ(keys(through.directories), keys(direct.directories));
  EXPECT_EQ(through.files, direct.files);
  EXPECT_EQ(through.links, direct.links);
  EXPECT_THAT(keys(through.links), ElementsAre(P("a/l")))
      << "the folder itself is never a link of the release";

  // Against an empty target nothing touches the folder (the user's link) itself.
  release empty;
  empty.valid = true;
  // The target keeps the root folder, so only a, a/x and a/l have to go, which makes the three
  // operations below.
  empty.directories.insert(path());
  const vostek::update_solution s = vostek::computeUpdateSolution(tmp_ / "staging", through, empty);
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.operations.size(), 3u);
  for (const vostek::update_operation& op : s.operations) EXPECT_FALSE(op.to.components.empty());
}

TEST_F(FolderInspectionTest, FolderThatIsADanglingLinkIsMissing) {
  // The link exists but leads nowhere, so the outcome is that of a missing folder and the link is
  // not reported as an entry.
  tmp_.symlink("root", "real");
  const release r = inspect();
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(error_, std::errc::no_such_file_or_directory);
  EXPECT_THAT(r.links, IsEmpty());
  EXPECT_THAT(errorLines(),
              ElementsAre(HasSubstr("status failed with path /.../root error: "),
                          HasSubstr("Failed to iterate over the /.../root directory: ")));
}

TEST_F(FolderInspectionTest, FolderThatIsAFileIsInvalid) {
  tmp_.write("root", "not a folder");
  const release r = inspect();
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(error_, std::errc::not_a_directory);
}

// Eight empty files keep all eight workers busy while the walk posts the rest;
// then one worker alone takes the queued files, smallest first.
TEST_F(FolderInspectionTest, EightWorkersHashSmallestFilesFirst) {
  // The 0 sorts before the letters, so the walk posts these first and each one occupies a worker.
  for (int i = 1; i <= 8; ++i) tmp_.write("root/0held" + std::to_string(i), "");
  // Posted with sizes 10, 5, 7 and 1, so taking the smallest first gives d, b, c, a.
  const std::vector<std::pair<std::string, std::string>> posted = {
      {"a", "ten bytes!"}, {"b", "five!"}, {"c", "seven!!"}, {"d", "1"}};
  for (const auto& [name, content] : posted) tmp_.write("root/" + name, content);
  fs_.holdOpening("0held", 8, tmp_ / "root", 4);

  const release r = inspect();
  EXPECT_TRUE(r.valid);
  // All eight were being opened at the same moment, which takes eight threads.
  EXPECT_EQ(fs_.mostHeld(), 8);
  std::vector<std::string> order;
  std::set<std::string> threads;
  for (const auto& opened : fs_.opened()) {
    EXPECT_THAT(opened.thread, ::testing::MatchesRegex("threadpool_sha1_worker_[0-7]"));
    threads.insert(opened.thread);
    // rfind at position 0 is a prefix test. The held files are left out, as their order among the
    // threads is open.
    if (opened.name.rfind("0held", 0) != 0) order.push_back(opened.name);
  }
  EXPECT_EQ(threads.size(), 8u);
  EXPECT_THAT(order, ElementsAre("d", "b", "c", "a"));
  ASSERT_EQ(r.files.size(), 12u);
  for (const auto& [name, content] : posted) EXPECT_EQ(r.files.at(P(name)), entry(content, kPlain));
}

TEST_F(FolderInspectionTest, PersistentCacheSparesUnchangedFiles) {
  tmp_.write("root/a/x", "x");
  tmp_.write("root/y", "y");
  // Kept beside root, not in it, or the cache would be inspected as one of the files.
  const path cache = tmp_ / "cache.txt";
  const release first =
      release::fromInspectedFolderWithPersistentCache(fs_, tmp_ / "root", cache, error_);
  EXPECT_TRUE(first.valid);
  EXPECT_THAT(tmp_.read("cache.txt"), HasSubstr("a/x /#// " + SHA1::from_string("x") + " "));

  // The record of opened files keeps growing, so an unchanged count shows that the second run took
  // its hashes from the cache.
  const std::size_t opened = fs_.opened().size();
  const release second =
      release::fromInspectedFolderWithPersistentCache(fs_, tmp_ / "root", cache, error_);
  EXPECT_TRUE(second.valid);
  EXPECT_EQ(fs_.opened().size(), opened) << "no file was read again";
  EXPECT_EQ(second.files, first.files);
}

// Without a single hashing thread the inspection would wait for ever.
TEST_F(FolderInspectionTest, NoHashingThreadGivesAnInvalidReleaseAndTheError) {
  tmp_.write("root/a", "a");
  // Declared outside the block, so that threads can be started again before the results are
  // checked.
  release r;
  {
    test_support::ThreadRefusal refusal;
    // If the refusal did not take hold, the inspection would succeed and the test would prove
    // nothing.
    ASSERT_TRUE(refusal.active());
    r = inspect();
  }
  EXPECT_FALSE(r.valid);
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.directories.empty());
  EXPECT_EQ(error_, std::errc::resource_unavailable_try_again);
  EXPECT_THAT(errorLines(), ElementsAre(HasSubstr("no hashing thread")));
}

// A hashing task that throws (memory or threads running out) leaves the
// inspection as an invalid release, not as an exception.
class ThrowingFilesystem : public inspection_test::OrderedFilesystem {
 public:
  // Throws for a file named boom and passes other paths on. The hashing task reads the time, so
  // the exception starts on a worker thread, where leaving it uncaught would end the process.
  zelvik::filesystem::file_time last_write_time(const path& p,
                                                std::error_code& error) const override {
    // The emptiness check comes first because back() on an empty list is undefined.
    if (!p.components.empty() && p.components.back() == "boom") throw std::bad_alloc();
    return OrderedFilesystem::last_write_time(p, error);
  }
};

TEST_F(FolderInspectionTest, ExceptionInAHashingTaskGivesAnInvalidRelease) {
  tmp_.write("root/a", "a");
  tmp_.write("root/boom", "b");
  ThrowingFilesystem throwing;
  const release r = release::fromInspectedFolder(throwing, tmp_ / "root", error_);
  EXPECT_FALSE(r.valid);
  // The bad_alloc from the worker reaches the caller as this error code.
  EXPECT_EQ(error_, std::errc::not_enough_memory);
}

}  // namespace
