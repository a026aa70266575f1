/*
 * Pins how one release is picked from an ordered list by strategy and seed. Cases build lists with
 * makeRelease() and go through chosen(), which turns the returned pointer into a name and checks
 * that it points into the list passed in. The experiment gives each release a bucket, (group ^
 * seed) % 100, and takes the first whose progress exceeds it or is negative, else the last.
 */
#include "vostek/SuitableRelease.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vostek::Release;
using vostek::SelectionStrategy;

Release makeRelease(std::uint32_t group, std::int32_t progress, std::string name) {
  Release r;
  r.availability->group = group;
  r.availability->progress = progress;
  r.version->name = std::move(name);
  return r;
}

// The name of the chosen release, "null" for none; also checks that the
// pointer points into the caller's list.
std::string chosen(std::vector<Release> const& releases, SelectionStrategy strategy,
                   unsigned int seed) {
  Release const* r = vostek::selectSuitableRelease(releases, strategy, seed);
  if (r == nullptr) {
    return "null";
  }
  // A pointer to a copy would fail here; the name is then not read, as the copy may already be
  // gone.
  bool const inList =
      !releases.empty() && r >= releases.data() && r < releases.data() + releases.size();
  EXPECT_TRUE(inList) << "pointer outside the caller's list";
  return inList ? *r->version->name : "outside";
}

constexpr auto kStable = SelectionStrategy::StableVersions;
constexpr auto kSnapshots = SelectionStrategy::Snapshots;
constexpr auto kExperiment = SelectionStrategy::ControlledExperiment;
auto const kOutOfRange = static_cast<SelectionStrategy>(7);

struct SelectionCase {
  const char* what;
  std::vector<Release> releases;
  SelectionStrategy strategy;
  unsigned int seed;
  std::string expected;
};

TEST(SelectSuitableRelease, ChoosesByStrategyAndSeed) {
  // Release A (group 12, progress 25) before release B (group 77, progress 100).
  std::vector<Release> const ab = {makeRelease(12, 25, "A"), makeRelease(77, 100, "B")};
  // No entry reaches 100, so the stable choice has to fall back to the last, even though P99 is
  // higher.
  std::vector<Release> const partial = {makeRelease(1, 50, "P50"), makeRelease(2, 99, "P99"),
                                        makeRelease(3, 10, "P10")};
  std::vector<Release> const zeroFirst = {makeRelease(5, 0, "Z"), makeRelease(5, 1, "One"),
                                          makeRelease(0, 100, "Full")};
  // Worked buckets: 12 ^ 5 = 9, below 25, so A; 12 ^ 1000 = 996, bucket 96, so A is passed over
  // and B's 100 covers any bucket. With seed 97 the partial list gives 96, 99 and 98 against 50,
  // 99 and 10; 99 is not below 99, so nothing covers. Progress 58 against bucket 57, and 95 and 96
  // against bucket 95, show that the comparison is strict.
  SelectionCase const cases[] = {
      {"snapshots takes the first", ab, kSnapshots, 123, "A"},
      {"stable skips a partial rollout", ab, kStable, 5, "B"},
      {"stable falls back to the last", partial, kStable, 0, "P10"},
      {"stable counts a negative progress as full",
       {makeRelease(0, 50, "H"), makeRelease(0, -1, "N")},
       kStable,
       0,
       "N"},
      {"stable takes progress above 100",
       {makeRelease(0, 101, "Over"), makeRelease(0, 100, "Full")},
       kStable,
       0,
       "Over"},
      {"experiment: bucket 9 is below 25", ab, kExperiment, 5, "A"},
      {"experiment: bucket 96 is not below 25", ab, kExperiment, 1000, "B"},
      {"experiment: bucket 0 when the seed is the group", zeroFirst, kExperiment, 5, "One"},
      {"experiment: progress 0 is never chosen",
       {makeRelease(5, 0, "Z"), makeRelease(6, 10, "Last")},
       kExperiment,
       5,
       "Last"},
      {"experiment: nothing covers, the last is chosen", partial, kExperiment, 97, "P10"},
      // Seeds above 2^31 must stay unsigned: 12 ^ 0x80000005 = 2147483657, bucket 57.
      {"experiment: seed above 2^31", ab, kExperiment, 0x80000005u, "B"},
      {"experiment: seed above 2^31, covered",
       {makeRelease(12, 58, "C"), makeRelease(0, 100, "D")},
       kExperiment,
       0x80000005u,
       "C"},
      // Group 0xFFFFFFFF with seed 0: 4294967295 % 100 = 95.
      {"experiment: largest group, not covered",
       {makeRelease(0xFFFFFFFFu, 95, "E"), makeRelease(0, 100, "F")},
       kExperiment,
       0,
       "F"},
      {"experiment: largest group, covered",
       {makeRelease(0xFFFFFFFFu, 96, "E"), makeRelease(0, 100, "F")},
       kExperiment,
       0,
       "E"},
      {"experiment: negative progress covers every bucket",
       {makeRelease(0, -5, "Neg"), makeRelease(0, 100, "F")},
       kExperiment,
       0xFFFFFFFFu,
       "Neg"},
      {"out-of-range strategy acts as the experiment", ab, kOutOfRange, 5, "A"},
      {"out-of-range strategy acts as the experiment (other seed)", ab, kOutOfRange, 1000, "B"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(chosen(c.releases, c.strategy, c.seed), c.expected) << c.what;
  }
}

TEST(SelectSuitableRelease, EmptyListGivesNullAndOneReleaseIsAlwaysChosen) {
  std::vector<Release> const none;
  // Progress 0 covers no bucket, so under the experiment this release can be chosen only for being
  // last; seed 40 equals its group and gives bucket 0.
  std::vector<Release> const one = {makeRelease(40, 0, "Only")};
  for (auto strategy : {kStable, kSnapshots, kExperiment, kOutOfRange}) {
    for (unsigned int seed : {0u, 40u, 0x80000000u, 0xFFFFFFFFu}) {
      EXPECT_EQ(chosen(none, strategy, seed), "null");
      EXPECT_EQ(chosen(one, strategy, seed), "Only");
    }
  }
}

TEST(SelectSuitableRelease, FullRolloutReachesEverySeed) {
  // "Always" is the first full rollout, so "Late" must not be returned; buckets end at 99, which a
  // progress of 100 exceeds.
  std::vector<Release> const releases = {makeRelease(9, 0, "Never"), makeRelease(31, 100, "Always"),
                                         makeRelease(2, 100, "Late")};
  // XOR with 31 maps the seeds 0 to 287 onto themselves, so the run meets each bucket from 0 to
  // 99.
  for (unsigned int seed = 0; seed < 300; ++seed) {
    ASSERT_EQ(chosen(releases, kExperiment, seed), "Always") << seed;
  }
}

}  // namespace
