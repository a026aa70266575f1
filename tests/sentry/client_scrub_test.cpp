#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sentry/SentryScrubList.h"

namespace {

using sentry::details::ScrubList;
using Entries = std::vector<std::string>;

TEST(ClientReplaceAll, ReplacesLeftToRightWithoutRescanningTheReplacement) {
  struct Case {
    std::string text, pattern, replacement, expected;
  };
  const Case cases[] = {
      {"abab", "ab", "...", "......"},  // twice in a row, both replaced
      {"aaaa", "aa", "a", "aa"},        // the inserted "a" is not searched again
      {"xaaay", "aa", "b", "xbay"},     // left to right, non-overlapping
      {"secret", "", "...", "secret"},  // empty pattern: unchanged
      {"/home/me/x", "/home/me", "...", ".../x"},
      {"no match", "zzz", "...", "no match"},
      {"ab", "ab", "abab", "abab"},  // a replacement holding the pattern ends the search
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sentry::replaceAll(c.text, c.pattern, c.replacement), c.expected)
        << c.text << " / " << c.pattern;
  }
}

TEST(ClientReplaceAll, FilterAppliesEntriesInListOrderToEarlierOutput) {
  // The second entry only exists after the first one's replacement.
  EXPECT_EQ(sentry::filterBlacklistedString("abc", {"b", "a...c"}, "..."), "...");
  EXPECT_EQ(sentry::filterBlacklistedString("abc", {"a...c", "b"}, "..."), "a...c");
  EXPECT_EQ(sentry::filterBlacklistedString("abc", {}, "..."), "abc");
}

TEST(ClientScrubList, RegistersStringsOfFourBytesOrMoreOnce) {
  ScrubList list;
  EXPECT_EQ(list.add("abc"), "abc");
  EXPECT_EQ(list.entries(), Entries{});
  EXPECT_EQ(list.filter("abc abcd"), "abc abcd");

  EXPECT_EQ(list.add("abcd"), "abcd");
  EXPECT_EQ(list.add("abcd"), "abcd");
  EXPECT_EQ(list.entries(), Entries{"abcd"});
  EXPECT_EQ(list.filter("abc abcd"), "abc ...");
}

TEST(ClientScrubList, AddsTheDoubledBackslashFormOfAWindowsPath) {
  ScrubList list;
  list.add(R"(C:\Users\someone)");
  list.add("/Users/someone");
  EXPECT_EQ(list.entries(),
            (Entries{R"(C:\Users\someone)", R"(C:\\Users\\someone)", "/Users/someone"}));

  // As it appears in a log line and as it appears in escaped JSON text.
  EXPECT_EQ(list.filter(R"(open C:\Users\someone\a.txt; then "C:\\Users\\someone\\b.txt")"),
            R"(open ...\a.txt; then "...\\b.txt")");
  EXPECT_EQ(list.filter("/Users/someone/Library and /Users/someone"), ".../Library and ...");
}

TEST(ClientScrubList, AppliesEntriesInInsertionOrder) {
  ScrubList list;
  list.add("/Users/someone");
  list.add("/Users");
  // The longer entry came first, so it wins where both match.
  EXPECT_EQ(list.filter("/Users/someone/x /Users/other"), ".../x .../other");
}

}  // namespace
