#pragma once

#include <array>
#include <atomic>
#include <string>

namespace zelvik::net {

// Which generation of the service hosts comes first: true the new hosts, false
// (the start value) the legacy hosts.
extern std::atomic<bool> inNewHostsFirstTreatmentGroup;
// False turns host migration off: no URL is ever rewritten.
extern std::atomic<bool> enableMigrationFallbackLogic;

// A legacy service host and the new host that replaces it, each a host name
// (optionally with ":port") that is matched and written followed by "/".
struct MigrationHostPair {
  std::string legacyHost;
  std::string newHost;
};

// Pair 1: legacy download host and new content host; pair 2: legacy metadata
// host and new metadata host. Pair 1 is always tried first.
using MigrationHostPairs = std::array<MigrationHostPair, 2>;

// The configured pairs; at start the build settings.
MigrationHostPairs migrationHostPairs();
// Replaces the pairs for every later migration (tests point them at their own
// servers). A pair with an empty host is never matched.
void setMigrationHostPairs(const MigrationHostPairs& pairs);

// Rewrites the first occurrence of a migration host followed by "/" in `url`:
// with `toLegacy` a new host becomes its legacy host, otherwise the reverse.
// True when `url` changed.
bool migrateUrl(std::string& url, bool toLegacy);

}  // namespace zelvik::net
