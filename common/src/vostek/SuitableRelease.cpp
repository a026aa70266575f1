/*
 * Scans the releases front to back, so among qualifying ones the earliest wins.
 */
#include "vostek/SuitableRelease.h"

namespace vostek {

Release const* selectSuitableRelease(std::vector<Release> const& releases,
                                     SelectionStrategy strategy, unsigned int seed) {
  if (releases.empty()) {
    return nullptr;
  }
  // Progress is compared unsigned on purpose: a negative percentage counts as
  // fully rolled out.
  auto progressOf = [](Release const& r) {
    return static_cast<std::uint32_t>(*r.availability->progress);
  };

  switch (strategy) {
    case SelectionStrategy::Snapshots:
      return &releases.front();
    case SelectionStrategy::StableVersions:
      for (Release const& r : releases) {
        if (progressOf(r) > 99u) {
          return &r;
        }
      }
      return &releases.back();
    case SelectionStrategy::ControlledExperiment:
    default:
      break;
  }
  for (Release const& r : releases) {
    std::uint32_t const progress = progressOf(r);
    // Nobody is covered at zero, and skipping here means the group is not read for such a release.
    if (progress == 0u) {
      continue;
    }
    std::uint32_t const group = *r.availability->group;
    // The same seed and group give the same bucket, from 0 to 99. Group 37 with seed 5 gives 32,
    // which a progress of 33 covers and 32 does not.
    std::uint32_t const bucket = (group ^ static_cast<std::uint32_t>(seed)) % 100u;
    if (bucket < progress) {
      return &r;
    }
  }
  return &releases.back();
}

}  // namespace vostek
