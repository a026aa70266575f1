/*
 * Resolves paths through links and ".." with the queries of base_filesystem. canonical walks an
 * existing path one component at a time, while weakly_canonical hands it the part that exists and
 * appends the rest. relative and is_in_subtree bring both arguments into that form first and then
 * compare component lists, so different spellings of one location agree. Failures are reported
 * through the error argument.
 */
#include <algorithm>

#include "filesystem/base_filesystem.h"

namespace zelvik::filesystem {
namespace {

// Each link restarts the walk, so a cycle of links must be cut off; the same
// bound as Linux and macOS apply to one lookup.
constexpr int kMaxSymlinks = 40;

bool hasDotComponent(const std::vector<std::string>& components) {
  return std::any_of(components.begin(), components.end(),
                     [](const std::string& c) { return c == "." || c == ".."; });
}

}  // namespace

path base_filesystem::canonical(const path& p, std::error_code& error) const {
  getcwd(error);
  if (error) return path();

  path start = p;
  if (p.root.empty()) {
    start = absolute_path(p, error);
    if (error) return path();
  }

  // status follows links, so a link whose target is missing also ends as
  // no_such_file_or_directory.
  std::error_code query;
  const file_status s = status(start, query);
  if (query) {
    error = query;
    return path();
  }
  if (s.type == file_type::not_found) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return path();
  }

  int linksFollowed = 0;
  path current;
  bool restart = true;
  while (restart) {
    restart = false;
    current = path();
    current.root = start.root;
    for (std::size_t i = 0; i < start.components.size(); ++i) {
      const std::string& name = start.components[i];
      if (name == ".") continue;
      if (name == "..") {
        // What current holds has already been checked for links, so dropping its last component
        // gives the real parent. At the root there is nothing to drop, and "/.." stays "/".
        if (!current.components.empty()) current.components.pop_back();
        continue;
      }
      current.components.push_back(name);
      const file_status entry = symlink_status(current, query);
      if (query) {
        error = query;
        return path();
      }
      if (entry.type != file_type::symlink) continue;

      if (++linksFollowed > kMaxSymlinks) {
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return path();
      }
      const path target = read_symlink(current, error);
      if (error) return path();
      // The link's directory joined with its target (a rooted target replaces
      // it), then whatever followed the link; walked again from the root.
      path next = current.parent_path() / target;
      // For "/a/l/c" with l linking to "../x", next becomes "/a/../x/c", and the new walk ends at
      // "/x/c".
      next.components.insert(next.components.end(),
                             start.components.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             start.components.end());
      // name refers into start.components and is invalid from here on, so the inner loop must be
      // left at once.
      start = std::move(next);
      restart = true;
      break;
    }
  }
  error.clear();
  return current;
}

// Moves missing components from the end of head to the front of tail until something exists:
// "/a/x/y" with only "/a" present gives head "/a" and tail x, y. If head runs out of components,
// the path is normalized textually only, and a relative one stays relative.
path base_filesystem::weakly_canonical(const path& p, std::error_code& error) const {
  path head = p;
  std::vector<std::string> tail;
  while (!head.components.empty()) {
    const file_status s = status(head, error);
    if (s.type == file_type::not_found) {
      tail.insert(tail.begin(), head.components.back());
      head.components.pop_back();
      continue;
    }
    if (s.type == file_type::unknown) return path();
    break;
  }
  if (head.components.empty()) {
    error.clear();
    return p.lexically_normal();
  }

  path result = canonical(head, error);
  if (error) return path();
  if (!tail.empty()) {
    result.components.insert(result.components.end(), tail.begin(), tail.end());
    if (hasDotComponent(tail)) result = result.lexically_normal();
  }
  error.clear();
  return result;
}

path base_filesystem::relative(const path& p, const path& base, std::error_code& error) const {
  error.clear();
  const path P = weakly_canonical(p, error);
  if (error) return p;
  const path B = weakly_canonical(base, error);
  if (error) return p;
  if (P.root != B.root) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return p;
  }
  // "/a/b/c" against "/a/d" shares one component: one ".." leaves d, then b and c follow, giving
  // "../b/c". Equal paths give the empty path.
  std::size_t common = 0;
  while (common < P.components.size() && common < B.components.size() &&
         P.components[common] == B.components[common])
    ++common;
  path result;
  result.components.assign(B.components.size() - common, "..");
  result.components.insert(result.components.end(),
                           P.components.begin() + static_cast<std::ptrdiff_t>(common),
                           P.components.end());
  return result;
}

path base_filesystem::absolute_path(const path& p, const path& base, std::error_code& error) const {
  if (!p.root.empty()) return p;
  return absolute_path(base, error) / p;
}

// Compares whole components, so "/ab" is not inside "/a", while a path counts as inside itself.
bool base_filesystem::is_in_subtree(const path& base, const path& p, std::error_code& error) const {
  const path A = weakly_canonical(base, error);
  if (error) return false;
  const path B = weakly_canonical(p, error);
  if (error) return false;
  return A.root == B.root && A.components.size() <= B.components.size() &&
         std::equal(A.components.begin(), A.components.end(), B.components.begin());
}

// Climbs until exists answers true and asks about that ancestor, so a path yet to be created is
// judged by the directory that would hold it.
bool base_filesystem::recursive_is_writable(const path& p, std::error_code& error) const {
  if (exists(p, error)) return is_writable(p, error);
  if (p.components.empty()) return false;
  return recursive_is_writable(p.parent_path(), error);
}

}  // namespace zelvik::filesystem
