#pragma once

#include "filesystem/path.h"
#include "reflection/EnumInfo.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <system_error>

namespace zelvik::filesystem {
class base_filesystem;
}  // namespace zelvik::filesystem

namespace vostek {

// A file's executable flag, one byte wherever it is stored or compared.
enum class permissions : std::uint8_t { not_executable = 0, executable = 1 };

// How a source object is obtained; only `download` (by URL) is used.
enum class source_kind : std::int32_t { download = 2 };

struct ReleaseManifest;

// Encoding of a transferred object; read from a download's name without
// regard to case.
REFLECTED_ENUM_CLASS(CompressionType, std::int32_t, Raw = 0, Lzma = 1, Unknown = 2);

// The lowercase hexadecimal SHA-1 of empty input.
extern const std::string hash_of_empty_string;

// One way to obtain a content.
struct source_entry {
  source_kind kind{};
  CompressionType compression{};
  std::string sha1;  // of the object as transferred
  std::string url;
  std::uint64_t size{};  // bytes transferred
};

// Smallest transfer first, then by kind; two entries of equal size and kind
// are the same element whatever their other fields.
struct source_entry_sorting {
  bool operator()(const source_entry& a, const source_entry& b) const;
};

struct file_entry {
  std::string sha1;  // of the content as installed
  vostek::permissions permissions{};
  std::uint64_t size{};
};

// One release of a component: its directories (its own folder as the empty
// path), files and links relative to its root folder, and for every content
// SHA-1 the ways to download it. Invalid when it could not be built
// completely; an invalid release is never used for an update.
struct release {
  std::map<std::string, std::set<source_entry, source_entry_sorting>> sources;
  bool valid = false;
  std::set<zelvik::filesystem::path, zelvik::filesystem::fast_path_compare> directories;
  std::map<zelvik::filesystem::path, file_entry, zelvik::filesystem::fast_path_compare> files;
  // link -> its target, as written
  std::map<zelvik::filesystem::path, zelvik::filesystem::path,
           zelvik::filesystem::fast_path_compare>
      links;

  // The release a file manifest describes. Problems of content are logged
  // (Warning) and make it invalid, among them a NUL in a key, target or
  // SHA-1, and any entry that would reach outside the release's folder, its
  // links followed on a volume that compares names byte for byte or one that
  // ignores case and normalisation; it then holds what was accepted. A
  // download whose hash is no SHA-1 is only skipped.
  static release fromVostekManifest(const ReleaseManifest& manifest);
  // The same from the manifest's JSON text; a text that is no manifest
  // gives the empty release (the reader has logged and reported why).
  static release fromVostekManifestContents(const std::string& text);
  // The same from a manifest file read through `fs`. A file that cannot be
  // sized, opened or read, or is no regular file, gives the empty release
  // with `error` set; otherwise `error` is cleared.
  static release fromVostekManifestFile(zelvik::filesystem::base_filesystem& fs,
                                        const zelvik::filesystem::path& file,
                                        std::error_code& error);

  // What is installed in `folder` (followed when it is itself a link): its
  // directories and links, and every regular file with its SHA-1 (empty when
  // unreadable), hashed on a pool of 8 threads; `sources` stay empty. Invalid
  // when the folder could not be described completely; `error` then holds
  // the failure, but stays clear for an entry of a kind it cannot describe.
  // When the system gives no hashing thread at all, the release is invalid
  // and empty, with the system's error.
  static release fromInspectedFolder(zelvik::filesystem::base_filesystem& fs,
                                     const zelvik::filesystem::path& folder,
                                     std::error_code& error);
  // The same, reusing the hashes in `cacheFile` of files whose modification
  // time is unchanged, and writing the cache back afterwards.
  static release fromInspectedFolderWithPersistentCache(zelvik::filesystem::base_filesystem& fs,
                                                        const zelvik::filesystem::path& folder,
                                                        const zelvik::filesystem::path& cacheFile,
                                                        std::error_code& error);
};

}  // namespace vostek
