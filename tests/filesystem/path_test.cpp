/*
 * Pins down how a path splits into a root and a list of components, and how it is put back
 * together. The parsing tests go from text to those two fields, and the writing tests go the other
 * way from paths built directly by make, so a parser fault does not hide a writer fault. Later
 * tests cover the operations on the parsed value: joining, comparing, normalizing, trimming,
 * splitting the file name and streaming. Most work through a table of cases in one loop, and many
 * print the path or text concerned on failure. The last test sets three sorting orders against
 * compare.
 */
#include "filesystem/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {
using zelvik::filesystem::path;
using Parts = std::vector<std::string>;

// Hands the parts to the constructor without any text parsing, so a case can state root and
// components exactly, including roots such as "C.d" or "drive".
path make(Parts parts, std::string root = "") {
  return path(parts.begin(), parts.end(), std::move(root));
}

struct ParseCase {
  std::string text;
  std::string root;
  Parts components;
};

// The input is printed in quotes so that a failure on the empty string is still visible.
void expectParsed(const path& p, const ParseCase& c) {
  EXPECT_EQ(p.root, c.root) << '"' << c.text << '"';
  EXPECT_EQ(p.components, c.components) << '"' << c.text << '"';
}

TEST(Path, ParsesUnixForm) {
  // Repeated and trailing slashes vanish and "." is dropped, but ".." stays, even in "a/..",
  // because parsing does not normalize. A backslash is an ordinary character here, and "C:" after
  // a slash is a component, not a root.
  const ParseCase cases[] = {
      {"", "", {}},
      {"/", "/", {}},
      {"//a//b/", "/", {"a", "b"}},
      {"./a/./b", "", {"a", "b"}},
      {"../a", "", {"..", "a"}},
      {"a/..", "", {"a", ".."}},
      {".", "", {}},
      {"a\\b", "", {"a\\b"}},
      {"/C:/x", "/", {"C:", "x"}},
  };
  for (const auto& c : cases) expectParsed(path::fromUnixyPath(c.text), c);
}

TEST(Path, ParsesAbstractForm) {
  // One leading slash makes the first segment the root: "/C/x" has root "C". An empty first
  // segment means the root "/", so "///a/b" gives "/" with a and b.
  const ParseCase cases[] = {
      {"", "", {}},
      {"/", "/", {}},
      {"//", "/", {}},
      {"///a/b", "/", {"a", "b"}},
      {"/C/x", "C", {"x"}},
      {"/C", "C", {}},
      {"/\\\\/srv/share", "\\\\", {"srv", "share"}},
      {"a/./b/", "", {"a", "b"}},
  };
  for (const auto& c : cases) expectParsed(path::fromAbstractPath(c.text), c);
}

TEST(Path, ParsesWindowsForm) {
  // The colon is not stored and the drive letter keeps its case. Both slashes separate, and "c:a"
  // parses like a path with a slash after the colon. A single leading backslash names no drive, so
  // the result has no root.
  const ParseCase cases[] = {
      {"", "", {}},
      {"C:", "C", {}},
      {"C:\\a\\b", "C", {"a", "b"}},
      {"c:a/b\\c", "c", {"a", "b", "c"}},
      {"\\\\server\\share", "\\\\", {"server", "share"}},
      {"\\x", "", {"x"}},
      {"a\\.\\..\\b", "", {"a", "..", "b"}},
  };
  for (const auto& c : cases) expectParsed(path::fromWindowsPath(c.text), c);
}

TEST(Path, WritesTheThreeForms) {
  struct Case {
    path p;
    std::string unixy, abstract, windows;
  };
  // The Unix form reduces a root to one leading slash, so "C" and "/" look alike there; the
  // abstract form keeps the root's text. With root "/" it is a slash, the root "/", then "/a/b",
  // which makes "///a/b".
  const Case cases[] = {
      {path(), ".", "", "."},
      {make({"a", "b"}), "a/b", "a/b", "a\\b"},
      {make({}, "/"), "/", "//", "/:"},
      {make({"a", "b"}, "/"), "/a/b", "///a/b", "/:\\a\\b"},
      {make({"x"}, "C"), "/x", "/C/x", "C:\\x"},
      {make({}, "C"), "/", "/C", "C:"},
      {make({"a", "b"}, "\\\\"), "/a/b", "/\\\\/a/b", "\\\\a\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.toUnixyPath(), c.unixy);
    EXPECT_EQ(c.p.toAbstractPath(), c.abstract);
    EXPECT_EQ(c.p.toWindowsPath(), c.windows);
  }
}

TEST(Path, AbstractFormRoundTrips) {
  // Covers no root, the root "/" and named roots, since the abstract form has to tell all of these
  // apart.
  const path paths[] = {path(),
                        make({"a"}),
                        make({}, "/"),
                        make({"a", "b"}, "/"),
                        make({"x", "y"}, "C"),
                        make({}, "drive"),
                        make({"..", "a"})};
  for (const auto& p : paths)
    EXPECT_EQ(path::fromAbstractPath(p.toAbstractPath()), p) << p.toAbstractPath();
}

TEST(Path, WideOverloadsConvertByTheWidthOfWchar) {
  // U+1F600 needs a surrogate pair in UTF-16; as one 32-bit wchar_t it must
  // come out as its four UTF-8 bytes.
  const std::wstring wide = L"/d\u00e9j\u00e0/\U0001F600.txt";
  const path p = path::fromUnixyPath(wide);
  EXPECT_EQ(p.root, "/");
  // U+00E9 is C3 A9 and U+00E0 is C3 A0 in UTF-8. The letter or dot after each escape run is no
  // hex digit, so it ends the escape.
  EXPECT_EQ(p.components, (Parts{"d\xc3\xa9j\xc3\xa0", "\xf0\x9f\x98\x80.txt"}));
  EXPECT_EQ(path::fromAbstractPath(std::wstring(L"/C/x")), make({"x"}, "C"));
  EXPECT_EQ(path::fromWindowsPath(std::wstring(L"C:\\x")), make({"x"}, "C"));
}

TEST(Path, WideOverloadsReplaceInvalidCodePoints) {
  std::wstring bad = L"a";
  bad += static_cast<wchar_t>(0xD800);  // unpaired surrogate
  // 0x110000 is one past the last code point. A 16-bit wchar_t would cut it to zero, hence the
  // width check.
  if constexpr (sizeof(wchar_t) >= 4) bad += static_cast<wchar_t>(0x110000);
  path p;
  EXPECT_NO_THROW(p = path::fromUnixyPath(bad));
  ASSERT_EQ(p.components.size(), 1u);
  // One byte for "a" and three for U+FFFD make four. The rest is not compared because the second
  // bad value is added only where wchar_t is wide enough.
  EXPECT_EQ(p.components[0].substr(0, 4), "a\xef\xbf\xbd");
}

TEST(Path, Joins) {
  const path left = path::fromUnixyPath("/base/dir");
  EXPECT_EQ(left / path::fromUnixyPath("a/b"), path::fromUnixyPath("/base/dir/a/b"));
  EXPECT_EQ(left / path::fromAbstractPath("/C/x"),
            make({"x"}, "C"));  // a rooted right side replaces all
  // A string on the right is parsed as the Unix form first, so its "." disappears and a leading
  // slash makes it rooted.
  EXPECT_EQ(left / std::string("x/./y"), path::fromUnixyPath("/base/dir/x/y"));
  EXPECT_EQ(left / std::string("/other"), path::fromUnixyPath("/other"));
  EXPECT_EQ(path() / std::string("a"), make({"a"}));
  EXPECT_EQ(make({"x"}, "C") / std::string("y"), make({"x", "y"}, "C"));

  path p = path::fromUnixyPath("/base");
  p /= "name";
  EXPECT_EQ(p, path::fromUnixyPath("/base/name"));
  // Both texts parse to the empty path, and appending that changes nothing.
  p /= ".";
  p /= "";
  EXPECT_EQ(p, path::fromUnixyPath("/base/name"));
  p /= "a/b";
  EXPECT_EQ(p, path::fromUnixyPath("/base/name/a/b"));
  p /= "/abs";  // same as p = p / "/abs"
  EXPECT_EQ(p, path::fromUnixyPath("/abs"));
}

TEST(Path, CompareOrdersByRootThenComponents) {
  struct Case {
    path a, b;
    int result;
  };
  // Results are exactly -1, 0 or 1. A path that is a prefix of another sorts first, and an early
  // component outweighs the count: {a, z} comes before {b}.
  const Case cases[] = {
      {path(), path(), 0},
      {path(), make({"a"}), -1},
      {path(), make({}, "/"), -1},
      {make({"a"}), make({}, "/"), -1},  // root text decides first
      {make({"a", "b"}), make({"a"}), 1},
      {make({"a", "z"}), make({"b"}), -1},
      {make({"b", "y"}), make({"a", "z"}), 1},
      {make({"\xc3\xa9"}), make({"z"}), 1},  // bytes compare unsigned
      {make({"x"}, "C"), make({"x"}, "D"), -1},
      {make({"a"}, "/"), make({"a"}, "/"), 0},
  };
  // Swapping the operands must flip the sign, and equality and std::less must agree with compare,
  // or ordered containers and lookups would disagree.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.compare(c.b), c.result) << c.a.toAbstractPath() << " vs " << c.b.toAbstractPath();
    EXPECT_EQ(c.b.compare(c.a), -c.result);
    EXPECT_EQ(c.a == c.b, c.result == 0);
    EXPECT_EQ(std::less<path>{}(c.a, c.b), c.result < 0);
  }
}

TEST(Path, LexicallyNormal) {
  struct Case {
    path in, out;
  };
  // For a, b, "..", "..", ".." the first two cancel b and a. The third has nothing left to cancel:
  // it stays in a relative path and is dropped under a root.
  const Case cases[] = {
      {make({"a", "b", "..", "..", ".."}), make({".."})},
      {make({"a", "b", "..", "..", ".."}, "/"), make({}, "/")},
      {make({"..", "..", "a"}), make({"..", "..", "a"})},
      {make({"..", "a"}, "/"), make({"a"}, "/")},
      {make({"a", ".", "b", "..", "c"}), make({"a", "c"})},
      {make({"a", "..", "..", "b"}), make({"..", "b"})},
      {make({".", "."}), path()},
  };
  for (const auto& c : cases) EXPECT_EQ(c.in.lexically_normal(), c.out) << c.in.toAbstractPath();
}

TEST(Path, ParentAndEraseFirstN) {
  EXPECT_EQ(path::fromUnixyPath("/a/b").parent_path(), path::fromUnixyPath("/a"));
  // The root itself has the empty path as parent, so climbing from "/a" passes "/" and then ends
  // at path().
  EXPECT_EQ(path::fromUnixyPath("/").parent_path(), path());
  EXPECT_EQ(path::fromUnixyPath("a").parent_path(), path());
  EXPECT_EQ(path::fromUnixyPath("/a").parent_path(), path::fromUnixyPath("/"));

  path p = path::fromUnixyPath("/a/b/c");
  p.erase_first_n(0);
  EXPECT_EQ(p, path::fromUnixyPath("/a/b/c"));
  // Erasing anything also drops the root, so the rest is relative; erasing zero keeps it. A count
  // above the number of components leaves the empty path.
  p.erase_first_n(2);
  EXPECT_EQ(p, make({"c"}));
  path q = path::fromUnixyPath("/a/b");
  q.erase_first_n(5);
  EXPECT_EQ(q, path());
}

TEST(Path, StemAndExtension) {
  struct Case {
    path p;
    std::string stem, extension;
  };
  // The last dot splits the last component, unless it is the leading one. Stem and extension
  // together always give the name back in these cases.
  const Case cases[] = {
      {make({"dir", "a.tar.gz"}), "a.tar", ".gz"},
      {make({".profile"}), ".profile", ""},
      {make({"README"}), "README", ""},
      {make({"name."}), "name", "."},
      {make({}, "C.d"), "C", ".d"},  // the root stands in for the file name
      {path(), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.stem(), c.stem);
    EXPECT_EQ(c.p.extension(), c.extension);
  }
}

TEST(Path, StreamsTheUnixFormQuotedWhenItHasABlank) {
  // A space brings the quotes, a tab does not.
  const std::pair<path, std::string> cases[] = {
      {path::fromUnixyPath("/a/b"), "/a/b"},
      {path::fromUnixyPath("/my dir/b"), "'/my dir/b'"},
      {make({"tab\there"}), "tab\there"},
      {path(), "."},
  };
  for (const auto& [p, text] : cases) {
    std::ostringstream out;
    out << p;
    EXPECT_EQ(out.str(), text);
  }
}

TEST(Path, Orderings) {
  using zelvik::filesystem::fast_path_compare;
  using zelvik::filesystem::longest_path_first;
  using zelvik::filesystem::shortest_path_first;
  // These two disagree on purpose: the first components put az before by, the last ones put by
  // before az.
  const path by = make({"b", "y"});
  const path az = make({"a", "z"});
  const path z = make({"zzz"});

  EXPECT_TRUE(fast_path_compare{}(z, az));   // fewer components first, whatever the names
  EXPECT_TRUE(fast_path_compare{}(by, az));  // last components decide first
  EXPECT_FALSE(fast_path_compare{}(az, by));
  EXPECT_TRUE(az.compare(by) < 0);  // the opposite of fast_path_compare
  EXPECT_TRUE(fast_path_compare{}(make({"a"}), make({"a"}, "/")));  // then the root
  EXPECT_FALSE(fast_path_compare{}(az, az));

  const std::vector<path> all = {make({"a", "b", "c"}), az, by, z, make({"a"}), path()};
  std::vector<path> longest = all, shortest = all;
  std::sort(longest.begin(), longest.end(), longest_path_first{});
  std::sort(shortest.begin(), shortest.end(), shortest_path_first{});
  // Ties in length follow compare in both sorts, so shortest is not the reverse of longest: az
  // precedes by in each.
  EXPECT_EQ(longest, (std::vector<path>{make({"a", "b", "c"}), az, by, make({"a"}), z, path()}));
  EXPECT_EQ(shortest, (std::vector<path>{path(), make({"a"}), z, az, by, make({"a", "b", "c"})}));

  // All six survive, so the comparator treats no two of them as equal. Only by and az are placed
  // differently from the shortest-first order.
  std::set<path, fast_path_compare> set(all.begin(), all.end());
  EXPECT_EQ(std::vector<path>(set.begin(), set.end()),
            (std::vector<path>{path(), make({"a"}), z, by, az, make({"a", "b", "c"})}));
}

}  // namespace
