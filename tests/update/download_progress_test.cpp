/*
 * Feeds planned sizes and download reports into DownloadProgress and compares what its callback
 * receives. Sizes are added first, and a report then names its download by the position in which
 * its size was added. Expected values follow 5 + 80 * received / planned, so they run from 5 to
 * 85.
 */
#include "application/tasks/DownloadProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct Report {
  int index;
  long long now;
  long long total;
};

TEST(DownloadProgress, ReportsTheShareOfAllPlannedBytes) {
  const struct {
    const char* name;
    std::vector<unsigned long long> sizes;
    std::vector<Report> reports;
    // The callback values in order. With 100 and 300 planned, 50 received gives 5 + 80 * 50 / 400
    // = 15, and 300 more gives 75. Values may fall: in the fourth case 50 of 100 shows 45, then
    // the returning total makes it 150 of 400, which is 35.
    std::vector<double> seen;
  } cases[] = {
      {"share of the planned sum", {100, 300}, {{0, 50, 100}, {1, 300, 300}}, {15, 75}},
      {"now above total counts as total", {100, 300}, {{0, 150, 100}}, {25}},
      {"negative counts count as zero", {100}, {{0, -5, -1}}, {}},
      {"total 0 drops the planned size until a total returns",
       {100, 300},
       {{1, 0, 0}, {0, 50, 100}, {1, 100, 300}},
       {5 + 80 * 0.0 / 100, 5 + 80 * 50.0 / 100, 5 + 80 * 150.0 / 400}},
      {"only download unannounced: nothing", {100}, {{0, 10, 0}}, {}},
      {"unknown index ignored", {100}, {{1, 10, 10}, {-1, 1, 1}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<double> seen;
    DownloadProgress progress([&seen](double value) { seen.push_back(value); });
    for (const auto size : c.sizes) progress.add(size);
    for (const Report& r : c.reports) progress.report(r.index, r.now, r.total);
    // Number, order and exact values must agree, so an ignored report must not call back at all.
    EXPECT_EQ(seen, c.seen) << c.name;
  }
}

// Sizes come from a manifest: sums beyond the signed 64-bit range stop at its
// end, and every value shown stays within the download phase.
TEST(DownloadProgress, HugePlannedSizesStayWithinThePhase) {
  // Two sizes of kMax, 2^63 - 1, add up to 2^64 - 2, beyond the signed range.
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr unsigned long long kUnsignedMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* name;
    std::vector<unsigned long long> sizes;
    std::vector<Report> reports;
    std::size_t count;
  } cases[] = {
      {"two sizes near 2^63", {kMax, kMax}, {{0, kMax / 2, kMax}, {1, kMax, kMax}}, 2},
      {"a size beyond the signed range", {kUnsignedMax, 10}, {{1, 10, 10}, {0, kMax, kMax}}, 2},
      {"a huge total reported for a small plan", {100, 100}, {{0, kMax, kMax}, {1, 50, kMax}}, 2},
  };
  for (const auto& c : cases) {
    std::vector<double> seen;
    DownloadProgress progress([&seen](double value) { seen.push_back(value); });
    for (const auto size : c.sizes) progress.add(size);
    for (const Report& r : c.reports) progress.report(r.index, r.now, r.total);
    // Stops the test on a mismatch, since front() and back() below need a non-empty vector.
    ASSERT_EQ(seen.size(), c.count) << c.name;
    for (const double value : seen) {
      EXPECT_GE(value, 5) << c.name;
      EXPECT_LE(value, 85) << c.name;
    }
    EXPECT_GE(seen.back(), seen.front()) << c.name;
  }
}

TEST(DownloadProgress, DetachedReportsReachNobody) {
  int calls = 0;
  DownloadProgress progress([&calls](double) { ++calls; });
  progress.add(10);
  progress.report(0, 5, 10);
  progress.detach();
  progress.report(0, 10, 10);
  // Only the report before detach() counts.
  EXPECT_EQ(calls, 1);
}

}  // namespace
