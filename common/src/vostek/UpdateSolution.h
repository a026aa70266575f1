#pragma once

#include "filesystem/path.h"
#include "vostek/Release.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vostek {

// The kinds of file-system step; the names start the applier's log lines.
enum class operation_type : std::int32_t {
  CopyFile = 0,
  DeleteFile = 1,
  Mklink = 2,
  Mkdir = 3,
  Rmdir = 4,
  SetPermissions = 5,
  Decompress = 6,
};

// One file-system step, paths relative to the target folder except `from` of
// CopyFile and Decompress (a staging object). For Mklink, `from` is the link
// and `to` its target as recorded.
struct update_operation {
  operation_type type{};
  zelvik::filesystem::path from;
  zelvik::filesystem::path to;
  std::string sha1;
  vostek::permissions permissions{};
  std::uint64_t size{};

  // A copy of the staging object `from` to `to`, with exactly these fields.
  static update_operation CopyFile(const zelvik::filesystem::path& from,
                                   const zelvik::filesystem::path& to,
                                   vostek::permissions permissions, const std::string& sha1,
                                   std::uint64_t size);
  // An LZMA-alone decode of the staging object `from` into `to`, with
  // exactly these fields.
  static update_operation Decompress(const zelvik::filesystem::path& from,
                                     const zelvik::filesystem::path& to,
                                     vostek::permissions permissions, const std::string& sha1,
                                     std::uint64_t size);
};

// One object to fetch into the staging folder.
struct download_operation {
  CompressionType compression{};
  std::string sha1;           // of the content once decoded
  std::string download_sha1;  // of the bytes as transferred
  std::string url;
  std::uint64_t size{};
  zelvik::filesystem::path destination;

  // Takes the transfer from `source`, the content SHA-1 from `file`.
  download_operation(const file_entry& file, const source_entry& source,
                     const zelvik::filesystem::path& destination);
};

// What turns one release into another: every download first, then the
// operations in order.
struct update_solution {
  bool valid = true;
  std::vector<update_operation> operations;
  std::vector<download_operation> downloads;
};

// Compares what is installed (`current`) with what is to be installed
// (`target`) and returns the steps between them, objects to be fetched into
// `staging`. Pure; an invalid release on either side gives an invalid, empty
// solution.
update_solution computeUpdateSolution(const zelvik::filesystem::path& staging,
                                      const release& current, const release& target);

}  // namespace vostek
