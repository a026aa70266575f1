#pragma once

#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace zelvik::filesystem {

// A file-system path held as a root text and a list of component names, free
// of separator syntax. Parsed paths never hold an empty or "." component;
// ".." stays until lexically_normal(). A non-empty root means rooted.
class path {
 public:
  std::vector<std::string> components;
  // Empty (relative), "/" (POSIX root), a drive letter or "\\\\" (Windows
  // form), or any text (abstract form).
  std::string root;

  path() = default;
  // Stores the components of [first, last) unchanged: no parsing, no filtering.
  path(std::vector<std::string>::const_iterator first,
       std::vector<std::string>::const_iterator last, std::string root);

  // "/" roots the path; '/' separates; "." is dropped.
  static path fromUnixyPath(const std::string& text);
  // "/" + root text + "/" + components; "/" or "//"-prefixed texts have root "/".
  static path fromAbstractPath(const std::string& text);
  // "C:" (drive root "C") or "\\\\" (UNC root); both '/' and '\\' separate.
  static path fromWindowsPath(const std::string& text);
  // Wide overloads convert by the width of wchar_t (UTF-32 or UTF-16) to UTF-8
  // first; invalid code points and unpaired surrogates become U+FFFD.
  static path fromUnixyPath(const std::wstring& text);
  static path fromAbstractPath(const std::wstring& text);
  static path fromWindowsPath(const std::wstring& text);

  // Rooted paths (whatever the root text) as "/" + components; the empty
  // relative path as ".". This is the only form given to the system.
  std::string toUnixyPath() const;
  // Round-trips through fromAbstractPath; the empty relative path is "".
  std::string toAbstractPath() const;
  // Backslash-separated; "C:\\a", "\\\\server\\share", "." when empty.
  std::string toWindowsPath() const;

  // A rooted rhs replaces this path; otherwise its components are appended.
  path operator/(const path& rhs) const;
  // Joins text parsed in the Unix form (a leading '/' gives that rooted path).
  path operator/(const std::string& text) const;
  // Same as *this = *this / text.
  path& operator/=(const std::string& text);

  // Root texts first, then the component lists lexicographically (std::string
  // ordering); -1, 0 or 1.
  int compare(const path& other) const;
  friend bool operator==(const path& a, const path& b) { return a.compare(b) == 0; }
  friend std::strong_ordering operator<=>(const path& a, const path& b) {
    return a.compare(b) <=> 0;
  }

  // Resolves "." and ".." textually; a rooted path drops leading "..".
  path lexically_normal() const;
  // Same root, all components but the last; no components gives the empty path.
  path parent_path() const;
  // Removes the first n components and clears the root (n > 0 only).
  void erase_first_n(std::size_t n);

  // File name (last component, or the root when there is none) before its
  // last dot; a name without a dot, or with only a leading one, is whole.
  std::string stem() const;
  // From the file name's last dot, dot included; empty when stem() is whole.
  std::string extension() const;
};

// Writes toUnixyPath(), between single quotes when it holds a blank.
std::ostream& operator<<(std::ostream& out, const path& p);

// Fewer components first, then components compared from the last, then root.
struct fast_path_compare {
  bool operator()(const path& a, const path& b) const;
};

// More components first; ties by path::compare.
struct longest_path_first {
  bool operator()(const path& a, const path& b) const;
};

// Fewer components first; ties by path::compare.
struct shortest_path_first {
  bool operator()(const path& a, const path& b) const;
};

}  // namespace zelvik::filesystem
