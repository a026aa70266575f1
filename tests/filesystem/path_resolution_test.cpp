/*
 * Tests how paths are resolved against a directory tree with symbolic links: fully, as far as they
 * exist, relative to a base, and for questions about subtrees and write access. The fixture builds
 * the tree anew for each test, and tables pair inputs with expected results. Faults are armed
 * after the tables, to show which path an operation asks and what it returns when that fails.
 */
#include <gtest/gtest.h>

#include "filesystem/base_filesystem.h"
#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {
using namespace zelvik::filesystem;
using test_support::FaultyFilesystem;
using test_support::FsOp;
using test_support::TempDir;

// Despite its name it also builds absolute paths, as in rel("/x/y").
path rel(const std::string& text) { return path::fromUnixyPath(text); }

class PathResolution : public ::testing::Test {
 protected:
  // A relative target is read from the link's own directory: a/rel_link leads to a/b/file, and
  // a/up_link leads back to a itself. loop1 and loop2 point at each other and never reach a file.
  void SetUp() override {
    tmp.mkdir("a/b");
    tmp.write("a/b/file", "x");
    tmp.symlink("abs_link", tmp.text("a/b"));
    tmp.symlink("a/rel_link", "b/file");
    tmp.symlink("a/up_link", "../a");
    tmp.symlink("loop1", "loop2");
    tmp.symlink("loop2", "loop1");
  }

  // Runs f with the temporary directory as the current directory.
  template <typename F>
  void inTmp(F f) {
    std::error_code ignored;
    // The current directory belongs to the whole process, so it is restored after f. An assertion
    // that fails inside f leaves only f, and the restore still runs.
    const path before = fs.getcwd(ignored);
    ASSERT_TRUE(fs.chdir(tmp.dir(), ignored));
    f();
    fs.chdir(before, ignored);
  }

  TempDir tmp;
  FaultyFilesystem fs;
  std::error_code ec;
};

TEST_F(PathResolution, CanonicalResolvesLinksDotsAndDotDots) {
  struct Case {
    path in, out;
  };
  // In the last case abs_link becomes a/b, ".." climbs to a, and b/file follows. Cancelling
  // "abs_link/.." as text would give b/file directly under the temporary directory, which does not
  // exist.
  const Case cases[] = {
      {tmp / "a/b/..", tmp / "a"},
      {tmp / "a/./b/file", tmp / "a/b/file"},
      {tmp / "abs_link/file", tmp / "a/b/file"},  // an absolute target replaces what came before
      {tmp / "a/rel_link",
       tmp / "a/b/file"},  // a relative target is read from the link's directory
      {tmp / "a/up_link/up_link/b", tmp / "a/b"},  // links in the resolved target are followed too
      {tmp / "abs_link/../b/file", tmp / "a/b/file"},  // ".." after a link climbs from its target
  };
  for (const auto& c : cases) {
    ec = std::make_error_code(std::errc::interrupted);
    // The expected paths are built from tmp, so the temporary directory's own path must contain no
    // links.
    EXPECT_EQ(fs.canonical(c.in, ec), c.out) << c.in;
    EXPECT_FALSE(ec) << c.in;
  }
  inTmp([&] {
    EXPECT_EQ(fs.canonical(rel("abs_link/file"), ec), tmp / "a/b/file");
    EXPECT_FALSE(ec);
  });
}

TEST_F(PathResolution, CanonicalFailures) {
  EXPECT_EQ(fs.canonical(tmp / "missing", ec), path());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  // Going below a regular file is reported as a missing path, not as not_a_directory.
  EXPECT_EQ(fs.canonical(tmp / "a/b/file/x", ec), path());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(fs.canonical(tmp / "loop1", ec), path());
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);

  // canonical asks for the current directory even for this path under tmp, so the failure shows.
  fs.failOnAll(FsOp::getcwd, std::errc::permission_denied);
  EXPECT_EQ(fs.canonical(tmp / "a", ec), path());
  EXPECT_EQ(ec, std::errc::permission_denied);
  fs.clearFaults();
  fs.failOn(FsOp::read_symlink, tmp / "abs_link", std::errc::io_error);
  EXPECT_EQ(fs.canonical(tmp / "abs_link/file", ec), path());
  EXPECT_EQ(ec, std::errc::io_error);
  fs.clearFaults();
  // The fault sits on the parent, since each component on the way is examined for links.
  fs.failOn(FsOp::symlink_status, tmp / "a", std::errc::io_error);
  EXPECT_EQ(fs.canonical(tmp / "a/b", ec), path());
  EXPECT_EQ(ec, std::errc::io_error);
}

TEST_F(PathResolution, WeaklyCanonical) {
  struct Case {
    path in, out;
  };
  // The part that exists is resolved and the rest is appended: abs_link/new/x becomes a/b followed
  // by new/x.
  const Case cases[] = {
      {tmp / "a/b", tmp / "a/b"},
      {tmp / "abs_link/new/x", tmp / "a/b/new/x"},
      {tmp / "a/b/new/../other/./y", tmp / "a/b/other/y"},  // ".." in the missing part, textually
      {rel("/zelvik-missing-top/a/../b"), rel("/zelvik-missing-top/b")},
      {rel("zelvik-missing/x/.."), rel("zelvik-missing")},  // stays relative: nothing of it exists
  };
  for (const auto& c : cases) {
    ec = std::make_error_code(std::errc::interrupted);
    EXPECT_EQ(fs.weakly_canonical(c.in, ec), c.out) << c.in;
    EXPECT_FALSE(ec) << c.in;
  }
  // Here the first component exists, so the result is absolute.
  inTmp([&] { EXPECT_EQ(fs.weakly_canonical(rel("a/new"), ec), tmp / "a/new"); });

  fs.failOn(FsOp::status, tmp / "a/b/new", std::errc::io_error);
  EXPECT_EQ(fs.weakly_canonical(tmp / "a/b/new", ec), path());
  EXPECT_EQ(ec, std::errc::io_error);
}

TEST_F(PathResolution, Relative) {
  struct Case {
    path p, base, out;
  };
  // Both paths are resolved before they are compared. From a/d to a/b/c the common part is a,
  // which gives one ".." and then b/c.
  const Case cases[] = {
      {tmp / "a/b", tmp / "a/b", path()},
      {tmp / "a/b/c", tmp / "a/d", rel("../b/c")},
      {tmp / "abs_link/file", tmp / "a", rel("b/file")},
      {tmp.dir(), tmp / "a/b", rel("../..")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs.relative(c.p, c.base, ec), c.out) << c.p << " from " << c.base;
    EXPECT_FALSE(ec);
  }
  EXPECT_EQ(fs.relative(tmp / "a", tmp / "a", ec).toUnixyPath(), ".");

  const path otherRoot = path::fromAbstractPath("/C/x");
  // No relative path leads from one root to another, so the input comes back with an error.
  EXPECT_EQ(fs.relative(otherRoot, tmp.dir(), ec), otherRoot);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  fs.failOn(FsOp::status, tmp / "a/d", std::errc::io_error);
  // On failure relative returns its input, where canonical returns an empty path; callers have to
  // check the error.
  EXPECT_EQ(fs.relative(tmp / "a/b", tmp / "a/d", ec), tmp / "a/b");
  EXPECT_EQ(ec, std::errc::io_error);
}

TEST_F(PathResolution, AbsolutePathAgainstABase) {
  ec = std::make_error_code(std::errc::interrupted);
  EXPECT_EQ(fs.absolute_path(rel("/x/y"), rel("ignored"), ec), rel("/x/y"));
  EXPECT_EQ(ec, std::errc::interrupted);  // untouched

  // The base is resolved too, so abs_link turns into a/b before n/m is appended.
  EXPECT_EQ(fs.absolute_path(rel("n/m"), tmp / "abs_link", ec), tmp / "a/b/n/m");
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs.absolute_path(rel("n/m"), tmp / "missing", ec), rel("n/m"));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(PathResolution, IsInSubtree) {
  struct Case {
    path base, p;
    bool inside;
  };
  // Whole components are compared, not text: a/bc begins with the letters of a/b but lies outside
  // it. A path counts as inside itself.
  const Case cases[] = {
      {tmp / "a", tmp / "a", true},
      {tmp / "a", tmp / "a/b/file", true},
      {tmp / "a", tmp / "a/new/deeper", true},
      {tmp / "a/b", tmp / "a", false},
      {tmp / "a/b", tmp / "a/bc", false},
      {tmp / "a/b", tmp / "abs_link/file", true},  // through a link
      {tmp / "a/b", tmp / "a/b/../../a/b", true},
      {tmp / "a/b", tmp / "a/b/..", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs.is_in_subtree(c.base, c.p, ec), c.inside) << c.p << " in " << c.base;
    EXPECT_FALSE(ec);
  }
  fs.failOn(FsOp::status, tmp / "a/new", std::errc::io_error);
  // False can also mean that the question could not be answered; only the error tells the two
  // apart.
  EXPECT_FALSE(fs.is_in_subtree(tmp / "a", tmp / "a/new", ec));
  EXPECT_EQ(ec, std::errc::io_error);
}

TEST_F(PathResolution, RecursiveIsWritableAsksTheNearestExistingPath) {
  EXPECT_TRUE(fs.recursive_is_writable(tmp / "a/missing/file", ec));
  EXPECT_FALSE(ec);

  // Neither "file" nor "missing" exists, so the question climbs to a. The fault is set on a alone
  // and proves that a was asked.
  fs.failOn(FsOp::is_writable, tmp / "a", std::errc::read_only_file_system);
  EXPECT_FALSE(fs.recursive_is_writable(tmp / "a/missing/file", ec));
  EXPECT_EQ(ec, std::errc::read_only_file_system);

  fs.failOn(FsOp::is_writable, rel("/"), std::errc::read_only_file_system);
  EXPECT_FALSE(fs.recursive_is_writable(rel("/zelvik-missing-top/x"), ec));
  EXPECT_EQ(ec, std::errc::read_only_file_system);  // the root was asked

  // Nothing of a relative path exists: its last parent, the empty path, is
  // the current directory ("."), which answers.
  fs.clearFaults();
  fs.failOn(FsOp::is_writable, path(), std::errc::read_only_file_system);
  inTmp([&] {
    EXPECT_FALSE(fs.recursive_is_writable(rel("zelvik-missing/x"), ec));
    EXPECT_EQ(ec, std::errc::read_only_file_system);
  });
}

}  // namespace
