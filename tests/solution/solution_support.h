/*
 * Gives the engine's structs equality and readable output, and offers short builders for the
 * paths, releases and sources that the solution tests compare. The operators and PrintTo functions
 * stand in the namespace of the structs, where argument-dependent lookup finds them from gtest and
 * from the standard containers. The builders fill in only what they are given, so a test states
 * its whole input.
 */
#pragma once

#include "vostek/UpdateSolution.h"

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

// Comparison and printing of the engine's values, so that tests compare whole
// operation and download lists and failures show what differed.
namespace vostek {

// A field left out here would let two different operations pass as equal, so a new field belongs
// here and in PrintTo.
inline bool operator==(const update_operation& a, const update_operation& b) {
  return a.type == b.type && a.from == b.from && a.to == b.to && a.sha1 == b.sha1 &&
         a.permissions == b.permissions && a.size == b.size;
}

inline bool operator==(const download_operation& a, const download_operation& b) {
  return a.compression == b.compression && a.sha1 == b.sha1 && a.download_sha1 == b.download_sha1 &&
         a.url == b.url && a.size == b.size && a.destination == b.destination;
}

inline bool operator==(const file_entry& a, const file_entry& b) {
  return a.sha1 == b.sha1 && a.permissions == b.permissions && a.size == b.size;
}

// Comparing two source sets uses this for each pair of elements, not the set's own ordering, so a
// wrong URL is noticed.
inline bool operator==(const source_entry& a, const source_entry& b) {
  return a.kind == b.kind && a.compression == b.compression && a.sha1 == b.sha1 && a.url == b.url &&
         a.size == b.size;
}

// The names are looked up by number and must stand in the order of the enumerators. A value
// outside 0 to 6 gives "INVALID" and does not read past the table.
inline const char* name(operation_type t) {
  static const char* const names[] = {"CopyFile", "DeleteFile",     "Mklink",    "Mkdir",
                                      "Rmdir",    "SetPermissions", "Decompress"};
  const auto i = static_cast<int>(t);
  return i >= 0 && i < 7 ? names[i] : "INVALID";
}

inline std::string_view name(CompressionType c) { return reflection::toString(c); }

inline void PrintTo(const update_operation& op, std::ostream* os) {
  *os << name(op.type) << "(from=" << op.from << ", to=" << op.to << ", sha1=" << op.sha1
      << ", exec=" << static_cast<int>(op.permissions) << ", size=" << op.size << ")";
}

inline void PrintTo(const download_operation& d, std::ostream* os) {
  *os << "download(" << name(d.compression) << ", sha1=" << d.sha1
      << ", download_sha1=" << d.download_sha1 << ", url=" << d.url << ", size=" << d.size
      << ", to=" << d.destination << ")";
}

inline void PrintTo(const file_entry& f, std::ostream* os) {
  *os << "file(" << f.sha1 << ", exec=" << static_cast<int>(f.permissions) << ", size=" << f.size
      << ")";
}

inline void PrintTo(const source_entry& s, std::ostream* os) {
  *os << "source(kind=" << static_cast<int>(s.kind) << ", " << name(s.compression) << ", " << s.sha1
      << ", " << s.url << ", " << s.size << ")";
}

}  // namespace vostek

namespace solution_test {

// Taking a std::string lets a name hold a NUL.
inline zelvik::filesystem::path P(const std::string& text) {
  return zelvik::filesystem::path::fromUnixyPath(text);
}

constexpr auto kExec = vostek::permissions::executable;
constexpr auto kPlain = vostek::permissions::not_executable;

// A valid release holding exactly the given directories, files and links.
inline vostek::release makeRelease(
    std::initializer_list<const char*> directories,
    std::initializer_list<std::pair<const char*, vostek::file_entry>> files,
    std::initializer_list<std::pair<const char*, const char*>> links = {}) {
  // Nothing is derived: the root "" and parent folders must be listed by the caller, and sources
  // stay empty until a test sets them.
  vostek::release r;
  r.valid = true;
  for (const char* d : directories) r.directories.insert(P(d));
  for (const auto& [p, f] : files) r.files[P(p)] = f;
  for (const auto& [l, t] : links) r.links[P(l)] = P(t);
  return r;
}

// sha1 is the hash of the bytes fetched, which for a compressed source differs from the content
// hash it is filed under.
inline vostek::source_entry download(vostek::CompressionType c, const std::string& sha1,
                                     const std::string& url, std::uint64_t size) {
  return {vostek::source_kind::download, c, sha1, url, size};
}

}  // namespace solution_test
