#include "utils/StringSanitizer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The sanitizer is process-wide and keeps what is registered, so every test
// registers patterns of its own that no other test's text contains.
std::string filter(const std::string& text) { return util::StringSanitizer::tryFilter(text); }

void addFilter(const std::string& pattern,
               const std::optional<std::string>& replacement = std::nullopt) {
  auto instance = util::StringSanitizer::getInstance().lock();
  ASSERT_TRUE(instance);
  instance->addFilter(pattern, replacement);
}

TEST(StringSanitizer, TextsPassUnchangedWithoutMatchingPattern) {
  EXPECT_EQ(filter(""), "");
  EXPECT_EQ(filter("plain text / with ... dots"), "plain text / with ... dots");
  EXPECT_EQ(util::StringSanitizer::getInstance().lock(),
            util::StringSanitizer::getInstance().lock());
}

TEST(StringSanitizer, PatternWithoutReplacementBecomesThreeDots) {
  addFilter("Qabc1");
  EXPECT_EQ(filter("x Qabc1 y Qabc1"), "x ... y ...");
  EXPECT_EQ(filter("Qabc1Qabc1"), "......");
}

TEST(StringSanitizer, RegisteringAgainKeepsTheSecondReplacement) {
  addFilter("Qtwice", "first");
  addFilter("Qtwice", "second");
  EXPECT_EQ(filter("<Qtwice>"), "<second>");
}

TEST(StringSanitizer, PatternsOfEqualLengthAreBothReplaced) {
  addFilter("Qsame1", "[1]");
  addFilter("Qsame2", "[2]");
  EXPECT_EQ(filter("Qsame2 Qsame1"), "[2] [1]");
}

TEST(StringSanitizer, LongerPatternIsAppliedFirst) {
  // Registered shortest first: the map order, not the registration order, decides.
  addFilter("bcdQ", "<short>");
  addFilter("QabcdQ", "<long>");
  EXPECT_EQ(filter("QabcdQ bcdQ"), "<long> <short>");
}

TEST(StringSanitizer, EmptyPatternChangesNothing) {
  addFilter("", "never");
  EXPECT_EQ(filter("some text"), "some text");
}

TEST(StringSanitizer, ReplacementIsNotSearchedAgain) {
  struct Case {
    std::string text, pattern, replacement, expected;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},  // would never end if the replacement were searched
      {"aaaa", "aa", "b", "bb"},     // occurrences do not overlap
      {"xay", "a", "", "xy"},       {"abc", "abcd", "z", "abc"}, {"", "a", "b", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    util::replaceAllOfSubstringInplace(text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.pattern;
  }
}

TEST(StringSanitizer, LongestStringFirstOrdering) {
  util::longestStringFirst less;
  EXPECT_TRUE(less("abcd", "xyz"));
  EXPECT_FALSE(less("xyz", "abcd"));
  EXPECT_TRUE(less("abc", "abd"));
  EXPECT_FALSE(less("abc", "abc"));
}

}  // namespace
