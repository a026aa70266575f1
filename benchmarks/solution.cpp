// Update solution between two generated releases of n files: 20% of the
// files changed, 5% added, 5% removed, plus a link for every hundredth file.
#include "vostek/UpdateSolution.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace {

using zelvik::filesystem::path;

// Deterministic 64-bit mixer: the same input gives the same hashes and sizes in each run, so
// timings compare like with like.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Makes 40 hex digits from three mixing rounds (16 + 16 + 8). Multiplying by 4 leaves room for
// versions 0 to 3 of a file: file 5 at version 1 starts from 21, and file 6 begins at 24.
std::string sha1Of(std::uint64_t file, std::uint64_t version) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  std::uint64_t state = file * 4 + version;
  while (text.size() < 40) {
    state = mix(state);
    for (int i = 0; i < 16 && text.size() < 40; ++i) text += digits[(state >> (4 * i)) & 15];
  }
  return text;
}

// Files grouped the way a component's tree is: 20 subfolders of 25 files in
// each top-level folder.
path pathOf(std::uint64_t i) {
  // File 1234 becomes pkg2/sub9/file1234.dat: 1234 / 500 = 2, and 1234 / 25 = 49, 49 % 20 = 9.
  return path::fromUnixyPath("pkg" + std::to_string(i / 500) + "/sub" +
                             std::to_string(i / 25 % 20) + "/file" + std::to_string(i) + ".dat");
}

void addFile(vostek::release& r, std::uint64_t i, std::uint64_t version, bool published) {
  const path p = pathOf(i);
  const std::string sha1 = sha1Of(i, version);
  // Depends on the index alone, from 1000 to 100999, so a changed file differs in hash but not in
  // size.
  const std::uint64_t size = 1000 + mix(i) % 100000;
  r.files[p] = {sha1,
                i % 7 == 0 ? vostek::permissions::executable : vostek::permissions::not_executable,
                size};
  // Adds each ancestor folder but stops before the empty root path, which releases() inserts
  // itself.
  for (path d = p.parent_path(); !d.components.empty(); d = d.parent_path())
    r.directories.insert(d);
  // Indexes ending in 03 are neither removed nor changed by releases(), so these links are the
  // same in both releases for old files.
  if (i % 100 == 3)
    r.links[path::fromUnixyPath("links/link" + std::to_string(i))] =
        path::fromUnixyPath("../" + p.toUnixyPath());
  if (published) {
    auto& sources = r.sources[sha1];
    sources.insert({vostek::source_kind::download, vostek::CompressionType::Raw, sha1,
                    "https://cdn.example/" + sha1, size});
    // Versions 2 and 3 name the compressed objects of versions 0 and 1, so they never share a
    // starting state with a raw hash.
    sources.insert({vostek::source_kind::download, vostek::CompressionType::Lzma,
                    sha1Of(i, version + 2), "https://cdn.example/lzma/" + sha1, size / 3});
  }
}

struct Pair {
  vostek::release current, target;
};

const Pair& releases(std::uint64_t n) {
  static std::map<std::uint64_t, Pair> made;
  // Map nodes do not move, so references returned earlier stay valid when another size is added.
  auto [it, fresh] = made.try_emplace(n);
  if (!fresh) return it->second;
  Pair& pair = it->second;
  for (vostek::release* r : {&pair.current, &pair.target}) {
    r->valid = true;
    r->directories.insert(path());
  }
  pair.current.directories.insert(path::fromUnixyPath("links"));
  pair.target.directories.insert(path::fromUnixyPath("links"));
  for (std::uint64_t i = 0; i < n; ++i) {
    addFile(pair.current, i, 0, false);
    if (i % 20 == 0) continue;                          // removed
    // For n = 10,000 this changes 2,000 files and the line above drops 500. The two never overlap,
    // as a multiple of 20 leaves remainder 0 by 5.
    addFile(pair.target, i, i % 5 == 1 ? 1 : 0, true);  // every fifth changed
  }
  // Indexes from n upwards give paths the current release cannot contain.
  for (std::uint64_t i = n; i < n + n / 20; ++i) addFile(pair.target, i, 0, true);
  return pair;
}

void BM_ComputeUpdateSolution(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  // Built before the timed loop, so generating the releases is not measured.
  const Pair& pair = releases(n);
  const path staging = path::fromUnixyPath("/tmp/staging");
  std::size_t operations = 0;
  for (auto _ : state) {
    auto solution = vostek::computeUpdateSolution(staging, pair.current, pair.target);
    operations = solution.operations.size();
    benchmark::DoNotOptimize(solution);
  }
  state.counters["operations"] = static_cast<double>(operations);
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ComputeUpdateSolution)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
