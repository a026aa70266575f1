/*
 * Splits path text of three styles into a root and a list of components, and joins them again for
 * output. Everything here works on text alone and never asks the disk, so links are not resolved.
 * An empty root marks a relative path; otherwise it holds a slash, a drive letter without its
 * colon, two backslashes, or the first part of an abstract path. Wide text is turned into UTF-8
 * first and then takes the same parsers. The comparison types at the end order paths for different
 * uses.
 */
#include "filesystem/path.h"

#include <utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <utility>

namespace zelvik::filesystem {
namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// These values exist only as halves of UTF-16 pairs and are not characters by themselves.
bool isSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// wchar_t is 32 bits on macOS and Linux and 16 bits on Windows: taking each
// unit as UTF-16 would cut every character above U+FFFF in two. Invalid input
// is replaced rather than thrown, so the parsers stay exception-free.
std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  auto append = [&out](std::uint32_t cp) {
    // Must come before the append, since the unchecked encoder does not validate what it is given.
    if (cp > 0x10FFFF || isSurrogate(cp)) cp = kReplacementCharacter;
    utf8::unchecked::append(cp, std::back_inserter(out));
  };
  if constexpr (sizeof(wchar_t) >= 4) {
    // A negative wchar_t turns into a huge unsigned value, which append replaces.
    for (wchar_t c : text) append(static_cast<std::uint32_t>(c));
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The step through 16 bits stops a signed wchar_t from spreading its sign into the upper
      // half.
      const auto unit = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[i]));
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
        const auto next = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[i + 1]));
        if (next >= 0xDC00 && next <= 0xDFFF) {
          // Each half carries ten bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
          // extra increment then skips the second half.
          append(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          ++i;
          continue;
        }
      }
      append(unit);  // a lone surrogate is replaced by append
    }
  }
  return out;
}

// Adds to components without clearing them, which operator/= relies on. Runs of separators count
// as one and "." is dropped, so a//./b/ gives a and b. A ".." is kept, because removing it is only
// right when the part before it is not a link.
template <typename IsSeparator>
void appendComponents(std::vector<std::string>& components, const std::string& text,
                      std::size_t pos, IsSeparator isSeparator) {
  const std::size_t n = text.size();
  while (pos < n) {
    while (pos < n && isSeparator(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < n && !isSeparator(text[pos])) ++pos;
    // Only separators were left, so a trailing one adds no empty component.
    if (pos == start) break;
    if (pos - start == 1 && text[start] == '.') continue;
    components.emplace_back(text, start, pos - start);
  }
}

bool isSlash(char c) { return c == '/'; }
bool isWindowsSeparator(char c) { return c == '/' || c == '\\'; }

std::string join(const std::vector<std::string>& components, char separator) {
  std::size_t size = 0;
  for (const auto& c : components) size += c.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i != 0) out += separator;
    out += components[i];
  }
  return out;
}

// string::compare promises only the sign of its result, not its size; this makes it exactly -1, 0
// or 1.
int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Returns a reference into p, valid only while p lives unchanged. Without components the root
// stands in, so the stem of / is / itself.
const std::string& fileName(const path& p) {
  return p.components.empty() ? p.root : p.components.back();
}

}  // namespace

path::path(std::vector<std::string>::const_iterator first,
           std::vector<std::string>::const_iterator last, std::string root)
    : components(first, last), root(std::move(root)) {}

path path::fromUnixyPath(const std::string& text) {
  path result;
  if (text.empty()) return result;
  std::size_t pos = 0;
  if (text[0] == '/') {
    result.root = "/";
    pos = 1;
  }
  appendComponents(result.components, text, pos, isSlash);
  return result;
}

// The first part names the root: /C/dir/f has root C and components dir and f. An empty first part
// means the root /, so //usr/lib gives usr and lib below /, while /usr/lib gives lib below a root
// called usr.
path path::fromAbstractPath(const std::string& text) {
  path result;
  if (text.empty()) return result;
  std::size_t pos = 0;
  if (text[0] == '/') {
    std::size_t p = text.find('/', 1);
    if (p == std::string::npos) p = text.size();
    if (p == 1) {
      result.root = "/";
      pos = 1;
    } else {
      result.root = text.substr(1, p - 1);
      pos = p;
    }
  }
  appendComponents(result.components, text, pos, isSlash);
  return result;
}

path path::fromWindowsPath(const std::string& text) {
  path result;
  if (text.empty()) return result;
  std::size_t pos = 0;
  // The colon alone decides, and the letter keeps its case. Separators after it are skipped like
  // any others.
  if (text.size() >= 2 && text[1] == ':') {
    result.root = text.substr(0, 1);
    pos = 2;
  } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    result.root = "\\\\";
    pos = 2;
  }
  appendComponents(result.components, text, pos, isWindowsSeparator);
  return result;
}

path path::fromUnixyPath(const std::wstring& text) { return fromUnixyPath(wideToUtf8(text)); }
path path::fromAbstractPath(const std::wstring& text) { return fromAbstractPath(wideToUtf8(text)); }
path path::fromWindowsPath(const std::wstring& text) { return fromWindowsPath(wideToUtf8(text)); }

std::string path::toUnixyPath() const {
  // Any root prints as one slash, so a drive letter is lost here; toAbstractPath keeps it.
  if (!root.empty()) return "/" + join(components, '/');
  // The empty path prints as "." and parsing "." gives the empty path back.
  if (components.empty()) return ".";
  return join(components, '/');
}

std::string path::toAbstractPath() const {
  if (root.empty()) return join(components, '/');
  // The root / yields a run of slashes, as in ///usr/lib, which fromAbstractPath reads back as the
  // same path.
  std::string out = "/" + root;
  if (!components.empty()) out += "/" + join(components, '/');
  return out;
}

std::string path::toWindowsPath() const {
  if (root.empty()) return components.empty() ? "." : join(components, '\\');
  if (root == "\\\\") return root + join(components, '\\');
  std::string out = root + ":";
  if (!components.empty()) out += "\\" + join(components, '\\');
  return out;
}

path path::operator/(const path& rhs) const {
  // A rooted right side replaces the left one. Otherwise the parts are simply appended, and any
  // ".." among them stays until lexically_normal.
  if (!rhs.root.empty()) return rhs;
  path result = *this;
  result.components.insert(result.components.end(), rhs.components.begin(), rhs.components.end());
  return result;
}

path path::operator/(const std::string& text) const { return *this / fromUnixyPath(text); }

path& path::operator/=(const std::string& text) {
  if (!text.empty() && text[0] == '/') {
    *this = fromUnixyPath(text);
  } else {
    appendComponents(components, text, 0, isSlash);
  }
  return *this;
}

// Compares whole components, not the joined text, so a folder's contents stay next to it: a, a/b,
// a.b. As plain text a.b would come before a/b, since a dot sorts below a slash.
int path::compare(const path& other) const {
  if (const int r = root.compare(other.root); r != 0) return sign(r);
  const std::size_t n = std::min(components.size(), other.components.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int r = components[i].compare(other.components[i]); r != 0) return sign(r);
  }
  if (components.size() == other.components.size()) return 0;
  return components.size() < other.components.size() ? -1 : 1;
}

// Before index i there is no "." left, and ".." occurs only in an unbroken run at the front. In
// a/b/../../c, the first ".." removes b, the second removes a, and c remains.
path path::lexically_normal() const {
  path result = *this;
  auto& c = result.components;
  std::size_t i = 0;
  while (i < c.size()) {
    if (c[i] == ".") {
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (c[i] == ".." && i > 0 && c[i - 1] != "..") {
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(i - 1),
              c.begin() + static_cast<std::ptrdiff_t>(i + 1));
      // Two entries went, one of them before i, so the next unread entry now sits one place lower.
      --i;
    } else {
      ++i;
    }
  }
  // Nothing lies above a root, so /../a becomes /a. A relative path keeps its leading "..", which
  // still has a meaning there.
  if (!result.root.empty()) {
    std::size_t leading = 0;
    while (leading < c.size() && c[leading] == "..") ++leading;
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(leading));
  }
  return result;
}

path path::parent_path() const {
  // The parent of a bare root is the empty path, not the root. Code that climbs must stop when
  // components is empty.
  if (components.empty()) return path();
  return path(components.begin(), components.end() - 1, root);
}

// Removing anything also drops the root, which leaves a relative remainder. With n of 0 the path
// stays as it is, root included.
void path::erase_first_n(std::size_t n) {
  if (n == 0) return;
  if (n >= components.size()) {
    components.clear();
  } else {
    components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(n));
  }
  root.clear();
}

std::string path::stem() const {
  const std::string& name = fileName(*this);
  const std::size_t dot = name.rfind('.');
  // A dot at the front belongs to the name: .profile is all stem and has no extension. Only the
  // last dot splits, so a.tar.gz gives a.tar here and .gz from extension().
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string path::extension() const {
  const std::string& name = fileName(*this);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot);
}

std::ostream& operator<<(std::ostream& out, const path& p) {
  const std::string text = p.toUnixyPath();
  if (text.find(' ') != std::string::npos) return out << '\'' << text << '\'';
  return out << text;
}

// Not alphabetical: the number of components decides first, then the components from the last
// backwards, since paths in one folder differ only at the end. Two paths are equivalent only when
// all parts match, as with compare().
bool fast_path_compare::operator()(const path& a, const path& b) const {
  if (a.components.size() != b.components.size()) return a.components.size() < b.components.size();
  for (std::size_t i = a.components.size(); i-- > 0;) {
    if (const int r = a.components[i].compare(b.components[i]); r != 0) return r < 0;
  }
  return a.root < b.root;
}

// Puts everything below a folder before the folder itself: a/b/c, then a/b, then a. Equal depths
// fall back to compare(), so different paths never count as equivalent.
bool longest_path_first::operator()(const path& a, const path& b) const {
  if (a.components.size() != b.components.size()) return a.components.size() > b.components.size();
  return a.compare(b) < 0;
}

// The reverse by depth: a folder comes before whatever lies below it.
bool shortest_path_first::operator()(const path& a, const path& b) const {
  if (a.components.size() != b.components.size()) return a.components.size() < b.components.size();
  return a.compare(b) < 0;
}

}  // namespace zelvik::filesystem
