/*
 * Checks how paths are shortened before they are shown. A path under a registered prefix keeps its
 * tail behind the replacement text, and one without a matching prefix is cut to its last
 * component. The filters live in one shared instance and stay registered from test to test, so an
 * expected result holds only while prefixes do not overlap between tests.
 */
#include "utils/PathSanitizer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zelvik::filesystem::path;

path unixy(const std::string& text) { return path::fromUnixyPath(text); }

// The sanitizer is process-wide and keeps its prefixes, so the tests register
// prefixes under /QpathTest that no other test's paths have.
util::PathSanitizer& sanitizer() { return util::PathSanitizer::getInstance(); }

TEST(PathSanitizer, DefaultFormShowsOnlyTheLastComponent) {
  // Paths without a directory are the edge cases: the root has no component to show and stays "/",
  // the empty path stays empty, and the drive "C:" counts as a component named "C".
  const std::pair<path, std::string> cases[] = {
      {unixy("/Users/someone/Library/Application Support/taldercon/launcher_log.txt"),
       "/.../launcher_log.txt"},
      {unixy("relative/dir/file"), "/.../file"},
      {unixy("file"), "/.../file"},
      {path::fromWindowsPath("C:\\Users\\x\\f.txt"), "/.../f.txt"},
      {unixy("/"), "/"},
      {path::fromWindowsPath("C:"), "/.../C"},
      {path(), ""},
  };
  for (const auto& [p, shown] : cases)
    EXPECT_EQ(sanitizer().filter(p), shown) << p.toAbstractPath();
}

TEST(PathSanitizer, RegisteredPrefixIsReplaced) {
  sanitizer().addFilter(unixy("/QpathTest/Users/someone"), "~");
  EXPECT_EQ(sanitizer().filter(unixy("/QpathTest/Users/someone/Documents/f")), "~/Documents/f");
  EXPECT_EQ(sanitizer().filter(unixy("/QpathTest/Users/someone")), "~");
  EXPECT_EQ(sanitizer().filter(unixy("/QpathTest/Users/other/f")), "/.../f");
  // "someoneelse" begins with the registered text "someone" but is a different component, so it
  // must not become "~else/f".
  EXPECT_EQ(sanitizer().filter(unixy("/QpathTest/Users/someoneelse/f")), "/.../f");
}

TEST(PathSanitizer, LongestPrefixWins) {
  // The shorter prefix is registered first and also matches /QpathTest/a/b/c, so taking the first
  // match would give "<a>/b/c".
  sanitizer().addFilter(unixy("/QpathTest/a"), "<a>");
  sanitizer().addFilter(unixy("/QpathTest/a/b"), "<ab>");
  EXPECT_EQ(sanitizer().filter(unixy("/QpathTest/a/b/c")), "<ab>/c");
  EXPECT_EQ(sanitizer().filter(unixy("/QpathTest/a/x/c")), "<a>/x/c");
}

TEST(PathSanitizer, RegisteringAgainKeepsTheSecondReplacement) {
  sanitizer().addFilter(unixy("/QpathTest/twice"), "first");
  sanitizer().addFilter(unixy("/QpathTest/twice"), "second");
  EXPECT_EQ(sanitizer().filter(unixy("/QpathTest/twice/f")), "second/f");
}

TEST(PathSanitizer, PrefixComparesComponentsNotRoots) {
  EXPECT_TRUE(util::pathHasPrefix(unixy("/a/b"), unixy("/a")));
  // A relative prefix matches an absolute path because roots are left out of the comparison. The
  // empty path has no components to differ and so is a prefix too, while letter case does count.
  EXPECT_TRUE(util::pathHasPrefix(unixy("/a/b"), unixy("a")));
  EXPECT_TRUE(util::pathHasPrefix(unixy("/a/b"), path()));
  EXPECT_TRUE(util::pathHasPrefix(unixy("/a/b"), unixy("/a/b")));
  EXPECT_FALSE(util::pathHasPrefix(unixy("/a"), unixy("/a/b")));
  EXPECT_FALSE(util::pathHasPrefix(unixy("/ab/c"), unixy("/a")));
  EXPECT_FALSE(util::pathHasPrefix(unixy("/A/b"), unixy("/a")));
}

}  // namespace
