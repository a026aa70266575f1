#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Read-only libraries of files compiled into the program by the CMake function
// zelvik_embed_files. Each library has a generated accessor,
// embedded::<library>::get_filesystem() in "embedded/<library>.h".
namespace embedded {

// One embedded file: static bytes, followed by a NUL that size() does not
// count. Valid until the program ends.
class File {
 public:
  File(const char* begin, std::size_t size) : begin_(begin), size_(size) {}
  const char* begin() const { return begin_; }
  const char* end() const { return begin_ + size_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {begin_, size_}; }

 private:
  const char* begin_;
  std::size_t size_;
};

// The index of one library. Names are paths relative to the library's base
// folder, "/"-separated, compared byte for byte; a name looked up may begin
// with any number of slashes, which are dropped.
class Filesystem {
 public:
  struct Entry {
    std::string_view name;
    const char* data;
    std::size_t size;
  };

  explicit Filesystem(std::span<const Entry> entries);

  bool exists(std::string_view name) const;
  // The file of that name; nothing when the library has none.
  std::optional<File> open(std::string_view name) const;
  // Every name, in byte order.
  std::vector<std::string> names() const;

 private:
  std::map<std::string_view, File, std::less<>> index_;
};

}  // namespace embedded
