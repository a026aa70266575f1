/*
 * Rewrites request URLs between the legacy and the new service hosts.
 * NetRequest::handleMigrationURLs picks the direction from two atomic flags, and migrateUrl
 * applies it to a copy of the configured pairs. One mutex guards reading and replacing the pairs,
 * so no rewrite sees a half-replaced table.
 */
#include "net/HostMigration.h"

#include <mutex>

#include "net/NetRequest.h"

#if !defined(ZELVIK_LEGACY_DOWNLOAD_HOST) || !defined(ZELVIK_NEW_CONTENT_HOST) || \
    !defined(ZELVIK_LEGACY_METADATA_HOST) || !defined(ZELVIK_NEW_METADATA_HOST)
#error "The four migration host names are build settings (see common/CMakeLists.txt)."
#endif

namespace zelvik::net {

std::atomic<bool> inNewHostsFirstTreatmentGroup{false};
std::atomic<bool> enableMigrationFallbackLogic{true};

namespace {

// Never destroyed: the crash-report client's queue takes requests until the
// process has ended.
std::mutex& pairsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

MigrationHostPairs& configuredPairs() {
  static auto* pairs = new MigrationHostPairs{{
      {ZELVIK_LEGACY_DOWNLOAD_HOST, ZELVIK_NEW_CONTENT_HOST},
      {ZELVIK_LEGACY_METADATA_HOST, ZELVIK_NEW_METADATA_HOST},
  }};
  return *pairs;
}

}  // namespace

MigrationHostPairs migrationHostPairs() {
  std::lock_guard<std::mutex> lock(pairsMutex());
  return configuredPairs();
}

void setMigrationHostPairs(const MigrationHostPairs& pairs) {
  std::lock_guard<std::mutex> lock(pairsMutex());
  configuredPairs() = pairs;
}

bool migrateUrl(std::string& url, bool toLegacy) {
  const MigrationHostPairs pairs = migrationHostPairs();
  for (const MigrationHostPair& pair : pairs) {
    // An empty host would leave just "/" to search for, which matches right after the scheme.
    if (pair.legacyHost.empty() || pair.newHost.empty()) continue;
    // The slash ends the host name: "a.b" is found in "a.b/x" but not in "a.b:81/x".
    const std::string searched = (toLegacy ? pair.newHost : pair.legacyHost) + "/";
    const std::string replacement = (toLegacy ? pair.legacyHost : pair.newHost) + "/";
    const size_t at = url.find(searched);
    if (at == std::string::npos) continue;
    url.replace(at, searched.size(), replacement);
    return true;
  }
  return false;
}

bool NetRequest::handleMigrationURLs(bool fallback) {
  if (!enableMigrationFallbackLogic.load()) return false;
  // Equal flags mean legacy: with new hosts first, the first attempt (false) goes to the new host
  // and the fallback (true) to the legacy one.
  const bool toLegacy = inNewHostsFirstTreatmentGroup.load() == fallback;
  return migrateUrl(url, toLegacy);
}

void NetRequest::setInNewHostsTreatmentGroup(bool inGroup) {
  inNewHostsFirstTreatmentGroup.store(inGroup);
}

}  // namespace zelvik::net
