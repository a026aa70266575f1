#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

// SHA-1 texts of files, each kept with the file's modification time when it
// was hashed; a file is hashed again only when that time has changed. Keys are
// the callers' relative paths, never interpreted. Safe for concurrent
// getHash/putHash calls; files are hashed outside the lock.
class Sha1Cacher {
 public:
  // An in-memory cache: starts empty, forgotten on destruction. fs must
  // outlive the object.
  explicit Sha1Cacher(const zelvik::filesystem::base_filesystem& fs);
  // A persistent cache: loaded from cacheFile now (all or nothing: a missing,
  // unreadable or damaged file leaves it empty) and written back atomically on
  // destruction. Never fails.
  Sha1Cacher(const zelvik::filesystem::base_filesystem& fs,
             const zelvik::filesystem::path& cacheFile);
  // Saves a persistent cache (saveNow).
  ~Sha1Cacher();
  Sha1Cacher(const Sha1Cacher&) = delete;
  Sha1Cacher& operator=(const Sha1Cacher&) = delete;

  // The SHA-1 text of file, cached under relative: the stored text while the
  // file's modification time equals the stored one, else the file is hashed
  // and the entry replaced. Empty when the time cannot be read or the file
  // cannot be hashed (an older entry then stays).
  std::optional<std::string> getHash(const zelvik::filesystem::path& file,
                                     const zelvik::filesystem::path& relative);
  // Stores sha1 under relative with file's current modification time; false
  // when that time cannot be read.
  bool putHash(const zelvik::filesystem::path& file, const zelvik::filesystem::path& relative,
               const std::string& sha1);
  // Writes the cache file through a savefile (persistent form only); on
  // failure the previous file stays and the error is logged.
  void saveNow();

 private:
  void load();
  bool readTime(const zelvik::filesystem::path& file, zelvik::filesystem::file_time& time) const;

  bool persistent;
  const zelvik::filesystem::base_filesystem& filesystem;
  zelvik::filesystem::path cacheFile;
  std::mutex mutex;
  std::map<zelvik::filesystem::path, std::pair<std::string, zelvik::filesystem::file_time>,
           zelvik::filesystem::fast_path_compare>
      cache;
};
