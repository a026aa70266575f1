#include "application/tasks/OperationPaths.h"

#include <cstddef>
#include <string>

using vostek::operation_type;
using vostek::update_operation;
using zelvik::filesystem::base_filesystem;
using zelvik::filesystem::file_type;
using zelvik::filesystem::path;

namespace {

std::error_code leaves() { return std::make_error_code(std::errc::invalid_argument); }
std::error_code linkInTheWay() {
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

// A non-empty relative path that never names a parent folder.
bool isPlainRelative(const path& p) {
  if (!p.root.empty() || p.components.empty()) return false;
  for (const std::string& c : p.components)
    if (c.empty() || c == "." || c == "..") return false;
  return true;
}

// Whether p is a link; a missing p is not. Status failures go to error.
bool isLink(const base_filesystem& fs, const path& p, std::error_code& error) {
  const file_type type = fs.symlink_status(p, error).type;
  return !error && type == file_type::symlink;
}

// No link at folder / the first n components of relative, for every n up to
// `count`; stops below a missing component, since nothing can be beneath it.
std::error_code noLinkOnTheWay(const base_filesystem& fs, const path& folder, const path& relative,
                               std::size_t count) {
  for (std::size_t n = 1; n <= count; ++n) {
    const path at = folder / path(relative.components.begin(), relative.components.begin() + n, "");
    std::error_code error;
    const file_type type = fs.symlink_status(at, error).type;
    if (error) return error;
    if (type == file_type::symlink) return linkInTheWay();
    if (type == file_type::not_found) break;
  }
  return {};
}

// The content of a link at `link` stays inside the folder when read from the
// link's own folder, textually.
bool linkContentStaysInside(const path& link, const path& content) {
  if (!content.root.empty() || content.components.empty()) return false;
  std::size_t depth = link.components.size() - 1;
  for (const std::string& c : content.components) {
    if (c.empty()) return false;
    if (c != "..") {
      ++depth;
    } else if (depth-- == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::error_code checkStagingObject(const base_filesystem& fs, const path& staging,
                                   const path& object) {
  if (object.components.empty() || object.parent_path().compare(staging) != 0) return leaves();
  const std::string& name = object.components.back();
  if (name.empty() || name == "." || name == "..") return leaves();
  std::error_code error;
  if (isLink(fs, object, error)) return linkInTheWay();
  return error;
}

std::error_code checkOperationPaths(const base_filesystem& fs, const update_operation& op,
                                    const path& target, const path& staging) {
  const path& subject = op.type == operation_type::Mklink ? op.from : op.to;
  if (!isPlainRelative(subject)) return leaves();
  const std::size_t parents = subject.components.size() - 1;

  switch (op.type) {
    case operation_type::CopyFile:
    case operation_type::Decompress: {
      if (std::error_code error = checkStagingObject(fs, staging, op.from)) return error;
      if (std::error_code error = noLinkOnTheWay(fs, target, subject, parents)) return error;
      // copy_file writes a temporary beside the file and renames it over the
      // file, which replaces a link there; a decompression writes the file
      // itself.
      path written = target / subject;
      if (op.type == operation_type::CopyFile) written.components.back() += ".tmp";
      std::error_code error;
      if (isLink(fs, written, error)) return linkInTheWay();
      return error;
    }
    case operation_type::Mklink:
      if (!linkContentStaysInside(op.from, op.to)) return leaves();
      return noLinkOnTheWay(fs, target, subject, parents);
    default:
      // Removing, creating or changing the last component never follows a
      // link there (remove, mkdir, rmdir and set_executable act on a link
      // itself or refuse it).
      return noLinkOnTheWay(fs, target, subject, parents);
  }
}
