#pragma once

#include <map>
#include <mutex>
#include <string>

#include "filesystem/path.h"

namespace util {

// Shown in place of the directories of a path under no registered prefix.
inline constexpr const char* DEFAULT_REPLACEMENT = "...";

// Whether prefix has no more components than path and each of its components
// equals path's at the same position; roots are not compared.
bool pathHasPrefix(const zelvik::filesystem::path& path, const zelvik::filesystem::path& prefix);

// Process-wide filter for every path written to the log or to breadcrumbs.
// Safe for concurrent use.
class PathSanitizer {
 public:
  PathSanitizer(const PathSanitizer&) = delete;
  PathSanitizer& operator=(const PathSanitizer&) = delete;

  // The one instance, created on first use and usable until the process ends.
  static PathSanitizer& getInstance();

  // Sets the replacement text of a prefix, replacing any earlier one.
  void addFilter(const zelvik::filesystem::path& prefix, const std::string& replacement);

  // The path's Unix form with its longest registered prefix replaced; under no
  // prefix "/.../" + its last component (its root text when it has none);
  // "/" for the POSIX root alone; the empty text for the empty path.
  std::string filter(const zelvik::filesystem::path& path);

 private:
  PathSanitizer() = default;

  std::mutex mutex_;
  std::map<zelvik::filesystem::path, std::string, zelvik::filesystem::longest_path_first> prefixes_;
};

}  // namespace util
