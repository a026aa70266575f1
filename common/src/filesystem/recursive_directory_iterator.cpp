#include "filesystem/recursive_directory_iterator.h"

#include <deque>

namespace zelvik::filesystem {

struct recursive_directory_iterator::rdi_todo {
  struct frame {
    std::unique_ptr<base_directory> listing;
    directory_entry entry;
  };
  // One frame per open directory, the start directory first; back() is the top.
  std::deque<frame> stack;
  bool descend = false;
};

void directory_entry::replace_filename(const path& name) {
  entry_path = entry_path.parent_path() / name;
}

recursive_directory_iterator::recursive_directory_iterator(base_filesystem& fs, const path& start,
                                                           std::error_code& error)
    : fs(&fs), error(&error) {
  enter(start);
}

recursive_directory_iterator& recursive_directory_iterator::operator++() {
  if (!atEnd()) step();
  return *this;
}

bool recursive_directory_iterator::atEnd() const { return !todo || todo->stack.empty(); }

// Closes every listing at once, so that every copy sees the end.
void recursive_directory_iterator::endWalk() {
  todo->stack.clear();
  todo.reset();
}

const directory_entry& recursive_directory_iterator::operator*() const {
  return todo->stack.back().entry;
}

const directory_entry* recursive_directory_iterator::operator->() const {
  return &todo->stack.back().entry;
}

void recursive_directory_iterator::enter(const path& directory) {
  std::unique_ptr<base_directory> listing = fs->open_directory(directory, *error);
  if (*error) return;
  if (!todo) todo = std::make_shared<rdi_todo>();
  // The placeholder name is replaced by the first name the listing delivers.
  todo->stack.push_back({std::move(listing), directory_entry{fs, directory / std::string("NULL")}});
  step();
}

void recursive_directory_iterator::step() {
  if (todo->descend) {
    todo->descend = false;
    const path directory = todo->stack.back().entry.entry_path;
    enter(directory);
    return;
  }
  if (readTop() || *error || !todo) return;
  if (!todo->stack.back().listing->finished()) return;
  while (true) {
    todo->stack.pop_back();
    if (todo->stack.empty()) {
      endWalk();
      return;
    }
    if (readTop() || *error || !todo) return;
    if (!todo->stack.back().listing->finished()) return;
  }
}

bool recursive_directory_iterator::readTop() {
  auto& top = todo->stack.back();
  std::string name;
  // An error left set by an earlier step ends the walk here, also with a
  // listing that would not report it again.
  const bool got = !*error && top.listing->advance(*error, name);
  if (*error) {
    endWalk();
    return false;
  }
  if (!got) return false;
  top.entry.replace_filename(path::fromAbstractPath(name));
  const file_status s = fs->symlink_status(top.entry.entry_path, *error);
  if (*error) {
    endWalk();
    return false;
  }
  if (s.type == file_type::directory) todo->descend = true;
  return true;
}

}  // namespace zelvik::filesystem
