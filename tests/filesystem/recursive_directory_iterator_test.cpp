/*
 * Walks small trees in a temporary directory with recursive_directory_iterator and checks which
 * entries come, in what order, and where the iterator stands after an error. The iterator reports
 * into the error code given at construction, on later steps too, so the tests read and clear the
 * fixture's ec between steps. Reaching the end does not mean success: an empty directory, a
 * missing one and a failed read end alike, and ec alone tells them apart.
 */
#include "filesystem/recursive_directory_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {
using namespace zelvik::filesystem;
using test_support::FaultyFilesystem;
using test_support::FsOp;
using test_support::TempDir;

class DirectoryWalk : public ::testing::Test {
 protected:
  TempDir tmp;
  FaultyFilesystem fs;
  std::error_code ec;

  // Entries relative to the temporary directory, in walk order.
  std::vector<std::string> walk(const std::string& start) {
    std::vector<std::string> seen;
    for (recursive_directory_iterator it(fs, tmp / start, ec), end; it != end; ++it) {
      // A failed step can leave the iterator on the entry it already gave, so going on here would
      // record that entry twice.
      if (ec) break;
      EXPECT_EQ(it->fs, &fs);
      path relative = it->entry_path;
      // Dropping as many leading components as the temporary directory has leaves the relative
      // part: with 2 of them, a path of 4 components keeps its last 2.
      relative.erase_first_n(tmp.dir().components.size());
      seen.push_back(relative.toUnixyPath());
    }
    return seen;
  }
};

// Every directory comes before its contents, which follow it without a gap.
void expectPreOrder(const std::vector<std::string>& seen) {
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The slash keeps a sibling such as "t/ab" from counting as content of "t/a". For "t/a",
    // "t/a/f", "t/top" and i = 0, j stops at 2, and nothing from there on may start with "t/a/".
    const std::string prefix = seen[i] + "/";
    std::size_t j = i + 1;
    while (j < seen.size() && seen[j].compare(0, prefix.size(), prefix) == 0) ++j;
    for (std::size_t k = j; k < seen.size(); ++k)
      EXPECT_NE(seen[k].compare(0, prefix.size(), prefix), 0)
          << seen[k] << " is apart from " << seen[i];
    for (std::size_t k = 0; k < i; ++k)
      EXPECT_NE(seen[k].compare(0, prefix.size(), prefix), 0)
          << seen[k] << " came before " << seen[i];
  }
}

// Both walks are at the end from the start; the missing directory differs by its error.
TEST_F(DirectoryWalk, EmptyAndMissingStartDirectories) {
  tmp.mkdir("empty");
  recursive_directory_iterator empty(fs, tmp / "empty", ec);
  EXPECT_EQ(empty, recursive_directory_iterator());
  EXPECT_FALSE(ec);

  recursive_directory_iterator missing(fs, tmp / "missing", ec);
  EXPECT_EQ(missing, recursive_directory_iterator());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  ++missing;  // stepping the end iterator does nothing
  EXPECT_EQ(missing, recursive_directory_iterator());
}

TEST_F(DirectoryWalk, YieldsEveryEntryDepthFirstInPreOrder) {
  tmp.mkdir("t/a/b/c");
  tmp.write("t/a/f", "x");
  tmp.mkdir("t/a/empty");
  tmp.write("t/top", "x");
  tmp.mkdir("t/z/y");
  const std::vector<std::string> seen = walk("t");
  EXPECT_FALSE(ec);
  // Siblings come in whatever order the filesystem lists them, so the names are compared as a set.
  // The count below then rules out duplicates, which a set would hide.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
            (std::set<std::string>{"t/a", "t/a/b", "t/a/b/c", "t/a/f", "t/a/empty", "t/top", "t/z",
                                   "t/z/y"}));
  EXPECT_EQ(seen.size(), 8u);
  expectPreOrder(seen);
}

TEST_F(DirectoryWalk, NeverDescendsThroughLinks) {
  tmp.write("t/real/inside", "x");
  tmp.symlink("t/to_real", "real");
  // This link leads back to t, so a walk that followed it would not end. Links are still given as
  // entries, and the dangling one raises no error.
  tmp.symlink("t/real/cycle", "..");
  tmp.symlink("t/dangling", "nowhere");
  const std::vector<std::string> seen = walk("t");
  EXPECT_FALSE(ec);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
            (std::set<std::string>{"t/real", "t/real/inside", "t/real/cycle", "t/to_real",
                                   "t/dangling"}));
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(DirectoryWalk, CopiesShareOneTraversal) {
  tmp.write("t/a", "");
  tmp.write("t/b", "");
  tmp.write("t/c", "");
  recursive_directory_iterator first(fs, tmp / "t", ec);
  recursive_directory_iterator copy = first;
  EXPECT_EQ(first, copy);
  const path before = copy->entry_path;
  // With three files the walk needs three steps to end: this one and the two through copy. Either
  // iterator moves both.
  ++first;
  EXPECT_NE(copy->entry_path, before);
  EXPECT_EQ(copy->entry_path, first->entry_path);
  ++copy;
  ++copy;
  EXPECT_EQ(copy, recursive_directory_iterator());
  EXPECT_EQ(first, recursive_directory_iterator());  // the shared walk has ended
  ++first;
  EXPECT_EQ(first, recursive_directory_iterator());
  EXPECT_FALSE(ec);
}

TEST_F(DirectoryWalk, CopiesSteppedInTurnEnterADirectoryOnce) {
  tmp.write("t/d/x", "");
  tmp.write("t/d/y", "");
  recursive_directory_iterator first(fs, tmp / "t", ec), end;
  // t holds nothing but d, so the first entry is known whatever the listing order.
  ASSERT_EQ(first->entry_path, tmp / "t/d");
  recursive_directory_iterator copy = first;
  std::set<path> seen;
  ++first;  // enters t/d
  seen.insert(first->entry_path);
  ++copy;  // must read on in t/d, not try to enter the file just reached
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_NE(copy, end);
  seen.insert(copy->entry_path);
  // Two different entries from two steps: neither file was skipped or given twice, though which
  // came first is open.
  EXPECT_EQ(seen, (std::set<path>{tmp / "t/d/x", tmp / "t/d/y"}));
  ++first;
  EXPECT_EQ(copy, end);
  EXPECT_FALSE(ec);
}

TEST_F(DirectoryWalk, UnopenableSubdirectoryStopsOnItsEntry) {
  tmp.write("t/sub/inner", "x");
  fs.failOn(FsOp::open_directory, tmp / "t/sub", std::errc::permission_denied);
  recursive_directory_iterator it(fs, tmp / "t", ec), end;
  // Step until the walk tries to enter the subdirectory.
  while (it != end && !ec) ++it;
  ASSERT_NE(it, end);
  EXPECT_EQ(ec, std::errc::permission_denied);
  EXPECT_EQ(it->entry_path, tmp / "t/sub");
  ++it;  // the error is still set: the walk ends
  EXPECT_EQ(it, end);
  EXPECT_EQ(ec, std::errc::permission_denied);
}

TEST_F(DirectoryWalk, CallerMayClearTheErrorAndGoOnPastTheSubdirectory) {
  tmp.write("t/sub/inner", "x");
  fs.failOn(FsOp::open_directory, tmp / "t/sub", std::errc::permission_denied);
  std::vector<path> seen;
  // The entry is recorded on the first pass. The next step fails and stays there, the body clears
  // the error, and the step after that leaves the subdirectory unentered, so t/sub appears once.
  for (recursive_directory_iterator it(fs, tmp / "t", ec), end; it != end; ++it) {
    if (ec) {  // the failed step stayed on the subdirectory's entry
      ec.clear();
      continue;
    }
    seen.push_back(it->entry_path);
  }
  EXPECT_EQ(seen, std::vector<path>{tmp / "t/sub"});
}

TEST_F(DirectoryWalk, FailedReadOrStatusEndsTheWalkAtOnce) {
  tmp.write("t/a/one", "x");
  tmp.write("t/a/two", "x");
  tmp.write("t/b", "x");
  struct Case {
    FsOp op;
    path where;
  };
  const Case cases[] = {
      {FsOp::read_directory, tmp / "t/a"},
      {FsOp::read_directory, tmp / "t"},
      {FsOp::symlink_status, tmp / "t/a/two"},
  };
  for (const auto& c : cases) {
    // The filesystem is shared by the cases, so an earlier fault would otherwise still be set.
    fs.clearFaults();
    // The last argument is the number of matching calls let through first. A directory read fails
    // on its second call, when the walk already has an entry from that directory; the status call
    // fails on its first.
    fs.failOn(c.op, c.where, std::errc::io_error, c.op == FsOp::read_directory ? 1 : 0);
    ec.clear();
    recursive_directory_iterator it(fs, tmp / "t", ec), end;
    int steps = 0;
    // The tree has four entries, so ten steps are more than a whole walk takes. The limit turns an
    // endless walk into a failed check.
    while (it != end && !ec && steps < 10) {
      ++it;
      ++steps;
    }
    // Unlike a subdirectory that cannot be opened, these failures leave no entry to go on from.
    EXPECT_EQ(it, end) << c.where;
    EXPECT_EQ(ec, std::errc::io_error) << c.where;
  }
}

}  // namespace
