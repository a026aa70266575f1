/*
 * Looks embedded files up by name in a sorted map that holds views and pointers, not copies, so
 * the entries' names and bytes must outlive the Filesystem.
 */
#include "application/EmbeddedFiles.h"

namespace embedded {
namespace {

std::string_view withoutLeadingSlashes(std::string_view name) {
  // "//a/b.json" becomes "a/b.json"; a name made of slashes alone becomes the empty name.
  const std::size_t first = name.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view() : name.substr(first);
}

}  // namespace

Filesystem::Filesystem(std::span<const Entry> entries) {
  // emplace keeps the first of two entries with the same name.
  for (const Entry& entry : entries) index_.emplace(entry.name, File(entry.data, entry.size));
}

bool Filesystem::exists(std::string_view name) const {
  return index_.find(withoutLeadingSlashes(name)) != index_.end();
}

std::optional<File> Filesystem::open(std::string_view name) const {
  const auto found = index_.find(withoutLeadingSlashes(name));
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> Filesystem::names() const {
  std::vector<std::string> result;
  result.reserve(index_.size());
  for (const auto& [name, file] : index_) result.emplace_back(name);
  return result;
}

}  // namespace embedded
