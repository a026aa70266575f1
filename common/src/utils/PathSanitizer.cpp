/*
 * Rewrites paths for display under one mutex: the registered prefixes are tried in the map's
 * longest-first order, the first match is swapped for its text, and an unmatched path keeps only
 * its last component.
 */
#include "utils/PathSanitizer.h"

namespace util {

using zelvik::filesystem::path;

bool pathHasPrefix(const path& p, const path& prefix) {
  // The loop below relies on this check to keep its index within p.components.
  if (prefix.components.size() > p.components.size()) return false;
  // A prefix without components skips the loop and so matches every path.
  for (std::size_t i = 0; i < prefix.components.size(); ++i) {
    if (prefix.components[i] != p.components[i]) return false;
  }
  return true;
}

PathSanitizer& PathSanitizer::getInstance() {
  // Never destroyed: threads still logging while the process exits must not
  // reach a destroyed mutex.
  static PathSanitizer* instance = new PathSanitizer();
  return *instance;
}

void PathSanitizer::addFilter(const path& prefix, const std::string& replacement) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefixes_[prefix] = replacement;
}

std::string PathSanitizer::filter(const path& p) {
  if (p.root.empty() && p.components.empty()) return {};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [prefix, replacement] : prefixes_) {
      if (!pathHasPrefix(p, prefix)) continue;
      std::string text = p.toUnixyPath();
      text.replace(0, prefix.toUnixyPath().size(), replacement);
      return text;
    }
  }
  const std::string& last = p.components.empty() ? p.root : p.components.back();
  return (path::fromAbstractPath("/" + p.root) / DEFAULT_REPLACEMENT / last).toUnixyPath();
}

}  // namespace util
