#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace zelvik::filesystem {

// One entry of a directory walk: the filesystem walked and the entry's full
// path (the start directory joined with the names down to the entry).
struct directory_entry {
  base_filesystem* fs = nullptr;
  path entry_path;

  // entry_path becomes its parent joined with name.
  void replace_filename(const path& name);
};

// Depth-first, pre-order walk over every entry below a start directory (the
// start itself is not yielded), never descending through a symbolic link.
// Copies share one traversal state: stepping one moves them all.
//
// Errors go only to the error code given at construction, which must outlive
// the iterator and its copies. A failed read or status query ends the walk.
// A subdirectory that cannot be opened leaves the iterator on its entry with
// the error set; the next step, with the error still set, ends the walk.
// Callers therefore test the error code after every step.
class recursive_directory_iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = directory_entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const directory_entry*;
  using reference = const directory_entry&;

  // The end iterator.
  recursive_directory_iterator() = default;
  // Opens start and moves to its first entry; the end iterator when start
  // cannot be opened (error set) or is empty (error clear).
  recursive_directory_iterator(base_filesystem& fs, const path& start, std::error_code& error);

  // The next entry; does nothing on the end iterator.
  recursive_directory_iterator& operator++();
  // The current entry; only while not at the end.
  const directory_entry& operator*() const;
  const directory_entry* operator->() const;

  // Equal when sharing one traversal state; every iterator at the end (also
  // a copy whose shared walk another copy finished) equals the end iterator.
  friend bool operator==(const recursive_directory_iterator& a,
                         const recursive_directory_iterator& b) {
    return a.todo == b.todo || (a.atEnd() && b.atEnd());
  }

 private:
  struct rdi_todo;

  bool atEnd() const;
  void endWalk();
  void enter(const path& directory);
  void step();
  bool readTop();

  base_filesystem* fs = nullptr;
  std::error_code* error = nullptr;
  // Holds the stack and the flag that the current entry is a directory the
  // next step enters; shared, so that copies stepped in turn stay in step.
  std::shared_ptr<rdi_todo> todo;
};

}  // namespace zelvik::filesystem
