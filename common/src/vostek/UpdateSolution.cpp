#include "vostek/UpdateSolution.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace vostek {

using zelvik::filesystem::path;

namespace {

// Weight of every step that moves no file content.
constexpr std::uint64_t kStepSize = 4096;

// Entries of one of a release's path-keyed maps, referred to in place.
template <typename Map>
using Entries = std::vector<const typename Map::value_type*>;

// Walks two maps of the same ordering side by side, so membership costs one
// pass and no lookups: keys only in `second`, only in `first`, and in both
// (as pairs of entries). Equivalence under the maps' ordering is equality, as
// under path::compare.
template <typename Map>
void split_by_presence(
    const Map& first, const Map& second, Entries<Map>& onlySecond, Entries<Map>& onlyFirst,
    std::vector<std::pair<const typename Map::value_type*, const typename Map::value_type*>>&
        both) {
  const auto before = first.key_comp();
  auto a = first.begin();
  auto b = second.begin();
  while (a != first.end() && b != second.end()) {
    if (before(a->first, b->first))
      onlyFirst.push_back(&*a++);
    else if (before(b->first, a->first))
      onlySecond.push_back(&*b++);
    else
      both.emplace_back(&*a++, &*b++);
  }
  for (; a != first.end(); ++a) onlyFirst.push_back(&*a);
  for (; b != second.end(); ++b) onlySecond.push_back(&*b);
}

// Appends a text whose byte order is path::compare's order: the root, then
// each component, each ended by two NULs (a NUL inside one is NUL, 1).
void appendOrderKey(std::string& key, const path& p) {
  const auto add = [&key](const std::string& text) {
    for (const char c : text) {
      key += c;
      if (c == '\0') key += '\1';
    }
    key.append(2, '\0');
  };
  add(p.root);
  for (const std::string& c : p.components) add(c);
}

// Sorts map entries by path::compare. The paths lie scattered in the
// release's maps, so each is read once into a compact key and the keys are
// sorted instead.
template <typename Entry>
void sortByPath(std::vector<const Entry*>& group) {
  std::string keys;
  std::vector<std::size_t> ends;
  ends.reserve(group.size());
  for (const Entry* entry : group) {
    appendOrderKey(keys, entry->first);
    ends.push_back(keys.size());
  }
  std::vector<std::pair<std::string_view, const Entry*>> keyed;
  keyed.reserve(group.size());
  for (std::size_t i = 0, begin = 0; i < group.size(); begin = ends[i++])
    keyed.emplace_back(std::string_view(keys).substr(begin, ends[i] - begin), group[i]);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < group.size(); ++i) group[i] = keyed[i].second;
}

// The paths of `from` that `other` lacks (both in the same ordering), sorted
// by `Ordering`.
template <typename Ordering, typename Set>
std::vector<const path*> missingFrom(const Set& from, const Set& other) {
  std::vector<const path*> missing;
  const auto before = from.key_comp();
  auto o = other.begin();
  for (const path& p : from) {
    while (o != other.end() && before(*o, p)) ++o;
    if (o == other.end() || before(p, *o)) missing.push_back(&p);
  }
  std::sort(missing.begin(), missing.end(),
            [](const path* a, const path* b) { return Ordering()(*a, *b); });
  return missing;
}

update_operation step(operation_type type, const path& to) {
  update_operation op;
  op.type = type;
  op.to = to;
  op.size = kStepSize;
  return op;
}

// A source may be used for a file only when the applier can turn its bytes
// into the file: raw and LZMA objects, or an object of another encoding
// whose bytes are the file itself.
bool usableFor(const source_entry& source, const file_entry& file) {
  if (source.kind != source_kind::download) return false;
  return source.compression == CompressionType::Raw ||
         source.compression == CompressionType::Lzma || source.sha1 == file.sha1;
}

}  // namespace

update_operation update_operation::CopyFile(const path& from, const path& to,
                                            vostek::permissions permissions,
                                            const std::string& sha1, std::uint64_t size) {
  update_operation op{};
  op.type = operation_type::CopyFile;
  op.from = from;
  op.to = to;
  op.permissions = permissions;
  op.sha1 = sha1;
  op.size = size;
  return op;
}

update_operation update_operation::Decompress(const path& from, const path& to,
                                              vostek::permissions permissions,
                                              const std::string& sha1, std::uint64_t size) {
  update_operation op = CopyFile(from, to, permissions, sha1, size);
  op.type = operation_type::Decompress;
  return op;
}

download_operation::download_operation(const file_entry& file, const source_entry& source,
                                       const path& destination)
    : compression(source.compression),
      sha1(file.sha1),
      download_sha1(source.sha1),
      url(source.url),
      size(source.size),
      destination(destination) {}

update_solution computeUpdateSolution(const path& staging, const release& current,
                                      const release& target) {
  update_solution solution;
  if (!current.valid || !target.valid) {
    solution.valid = false;
    return solution;
  }

  using FilesMap = decltype(release::files);
  Entries<FilesMap> filesToRemove, filesToAdd, permissionChanges;
  std::vector<std::pair<const FilesMap::value_type*, const FilesMap::value_type*>> commonFiles;
  split_by_presence(current.files, target.files, filesToAdd, filesToRemove, commonFiles);
  for (const auto& [was, will] : commonFiles) {
    if (was->second.sha1 != will->second.sha1) {
      filesToRemove.push_back(was);
      filesToAdd.push_back(will);
    } else if (was->second.permissions != will->second.permissions) {
      permissionChanges.push_back(will);
    }
  }
  sortByPath(filesToRemove);
  sortByPath(filesToAdd);
  sortByPath(permissionChanges);

  using LinksMap = decltype(release::links);
  Entries<LinksMap> linksToRemove, linksToAdd;
  std::vector<std::pair<const LinksMap::value_type*, const LinksMap::value_type*>> commonLinks;
  split_by_presence(current.links, target.links, linksToAdd, linksToRemove, commonLinks);
  for (const auto& [was, will] : commonLinks) {
    if (was->second.compare(will->second) != 0) {
      linksToRemove.push_back(was);
      linksToAdd.push_back(will);
    }
  }
  sortByPath(linksToRemove);
  sortByPath(linksToAdd);

  const auto directoriesToRemove =
      missingFrom<zelvik::filesystem::longest_path_first>(current.directories, target.directories);
  const auto directoriesToCreate =
      missingFrom<zelvik::filesystem::shortest_path_first>(target.directories, current.directories);

  auto& ops = solution.operations;
  ops.reserve(filesToRemove.size() + linksToRemove.size() + directoriesToRemove.size() +
              directoriesToCreate.size() + filesToAdd.size() + linksToAdd.size() +
              permissionChanges.size());

  for (const auto* file : filesToRemove) {
    update_operation op = step(operation_type::DeleteFile, file->first);
    op.size = file->second.size;
    ops.push_back(std::move(op));
  }
  for (const auto* link : linksToRemove)
    ops.push_back(step(operation_type::DeleteFile, link->first));
  for (const path* d : directoriesToRemove) ops.push_back(step(operation_type::Rmdir, *d));
  for (const path* d : directoriesToCreate) ops.push_back(step(operation_type::Mkdir, *d));

  // Each content is fetched once; later files with it reuse the object.
  std::unordered_map<std::string_view, CompressionType> chosen;
  chosen.reserve(filesToAdd.size());
  for (const auto* file : filesToAdd) {
    const path& p = file->first;
    const file_entry& e = file->second;
    CompressionType compression = CompressionType::Raw;
    const path object = staging / e.sha1;
    if (auto known = chosen.find(e.sha1); known != chosen.end()) {
      compression = known->second;
    } else if (auto sources = target.sources.find(e.sha1); sources != target.sources.end()) {
      for (const source_entry& source : sources->second) {
        if (usableFor(source, e)) {
          solution.downloads.emplace_back(e, source, object);
          compression = source.compression;
          chosen.emplace(e.sha1, compression);
          break;
        }
      }
    }
    ops.push_back(compression == CompressionType::Lzma
                      ? update_operation::Decompress(object, p, e.permissions, e.sha1, e.size)
                      : update_operation::CopyFile(object, p, e.permissions, e.sha1, e.size));
  }

  for (const auto* link : linksToAdd) {
    update_operation op = step(operation_type::Mklink, link->second);
    op.from = link->first;
    ops.push_back(std::move(op));
  }
  for (const auto* file : permissionChanges) {
    update_operation op = step(operation_type::SetPermissions, file->first);
    op.permissions = file->second.permissions;
    ops.push_back(std::move(op));
  }
  return solution;
}

}  // namespace vostek
