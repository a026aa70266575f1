/*
 * Pins down the string helpers with literal inputs and exact results, mostly at the edges: empty
 * strings, bytes above 0x7f, unclosed quotes. The case-insensitive equality, ordering and hash
 * functors are checked separately, but containers need them to agree on which strings are equal.
 * One test changes process-wide environment variables, so it must not run alongside threads that
 * read them.
 */
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(StringUtils, CompareNoCase) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Release", "rELEASE", true},
      {"abc", "abcd", false},
      {"", "", true},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", false},  // accented letters match only themselves
      {"\xc3\xa9", "\xc3\xa9", true},
      {"a-b_1", "A-B_1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::compareNoCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(util::CaseInsensitiveCompare{}(c.a, c.b), c.equal);
  }
}

TEST(StringUtils, CaseInsensitiveLessOrdering) {
  util::CaseInsensitiveLess less;
  EXPECT_TRUE(less("a", "B"));
  EXPECT_TRUE(less("B", "c"));
  EXPECT_TRUE(less("abc", "ABCD"));
  // False in both directions is how an ordered container recognises equal keys, so "ABC" and "abc"
  // would share one entry.
  EXPECT_FALSE(less("ABC", "abc"));
  EXPECT_FALSE(less("abc", "ABC"));
  EXPECT_TRUE(less("", "a"));
  EXPECT_FALSE(less("", ""));
  // High bytes count as negative and sort before ASCII.
  EXPECT_TRUE(less("\x80", "a"));
  EXPECT_FALSE(less("a", "\x80"));
}

TEST(StringUtils, CaseInsensitiveHashIgnoresAsciiCase) {
  util::CaseInsensitiveHash hash;
  EXPECT_EQ(hash("Files"), hash("fILES"));
  // Fixes the method too: the hash equals the standard hash of the lower-case text, so "Files" and
  // "fILES" both hash as "files".
  EXPECT_EQ(hash("files"), std::hash<std::string>{}("files"));
}

TEST(StringUtils, CaseConversionKeepsLength) {
  EXPECT_EQ(util::toLower("MiXeD 123"), "mixed 123");
  EXPECT_EQ(util::toUpper("MiXeD 123"), "MIXED 123");
  const std::string high = "\xc3\xa9";
  EXPECT_EQ(util::toLower(high).size(), high.size());
}

TEST(StringUtils, CaseConversionSurvivesMissingLocale) {
  const char* old = std::getenv("LANG");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("LANG", "xx_NOT_INSTALLED.UTF-8", 1);
  // LC_ALL takes precedence over LANG, so both must name the bogus locale.
  setenv("LC_ALL", "xx_NOT_INSTALLED.UTF-8", 1);
  EXPECT_EQ(util::toLower("ABC"), "abc");
  EXPECT_EQ(util::toUpper("abc"), "ABC");
  unsetenv("LC_ALL");
  if (old)
    setenv("LANG", saved.c_str(), 1);
  else
    unsetenv("LANG");
}

TEST(StringUtils, StartsWith) {
  EXPECT_TRUE(util::startsWith("--workDir=x", "--workDir"));
  EXPECT_FALSE(util::startsWith("--workdir", "--workDir"));
  EXPECT_TRUE(util::startsWith("", ""));
  EXPECT_TRUE(util::startsWith("abc", ""));
  EXPECT_FALSE(util::startsWith("ab", "abc"));
}

TEST(StringUtils, Trim) {
  EXPECT_EQ(util::trim("\t x y \r\n"), "x y");
  EXPECT_EQ(util::trim(" \t\v\f\r\n"), "");
  EXPECT_EQ(util::trim(""), "");
  EXPECT_EQ(util::trim("\xa0x\xa0"), "\xa0x\xa0");  // high bytes are not white space
}

TEST(StringUtils, SplitQuotedStrings) {
  using V = std::vector<std::string>;
  EXPECT_EQ(util::splitQuotedStrings("a \"b c\" d"), (V{"a", "\"b c\"", "d"}));
  // Every space outside quotes ends a piece, so n such spaces give n + 1 pieces: two spaces here
  // yield three, the middle one empty.
  EXPECT_EQ(util::splitQuotedStrings("a  b"), (V{"a", "", "b"}));
  EXPECT_EQ(util::splitQuotedStrings("a "), (V{"a", ""}));
  EXPECT_EQ(util::splitQuotedStrings(""), (V{""}));
  EXPECT_EQ(util::splitQuotedStrings("a\tb"), (V{"a\tb"}));
  EXPECT_EQ(util::splitQuotedStrings("\"open quote rest"), (V{"\"open quote rest"}));
}

TEST(StringUtils, RandomHex) {
  EXPECT_EQ(util::generateHex(0), "");
  // The argument counts bytes, each written as two digits: 3 bytes make 6 characters.
  EXPECT_EQ(util::generateHex(3).size(), 6u);
  const std::string id = util::createHexId();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  })) << id;
  EXPECT_NE(util::createHexId(), util::createHexId());
}

}  // namespace
