#pragma once

#include <cstdint>
#include <vector>

#include "vostek/Manifests.h"

namespace vostek {

// How a client picks among a component's releases.
enum class SelectionStrategy : std::int32_t {
  StableVersions = 0,        // first release rolled out to everybody
  Snapshots = 1,             // first release of the list
  ControlledExperiment = 2,  // first release whose rollout covers the client's bucket
};

// The release this client should run: a pointer into `releases` (valid while
// that list is unchanged), null only when the list is empty. Reads only each
// release's availability; when no release qualifies, the last one is chosen.
// A strategy outside the enumeration acts as ControlledExperiment.
Release const* selectSuitableRelease(std::vector<Release> const& releases,
                                     SelectionStrategy strategy, unsigned int seed);

}  // namespace vostek
