// Folder inspection of a generated tree (20,000 files of 1-64 KiB in 100
// directories, 20 files of 16 MiB), beside
// `find DIR -type f -print0 | xargs -0 -P8 -n 64 sha1sum` on the same tree in
// the same run. Before every cold iteration the tree's pages are dropped from
// the page cache (posix_fadvise DONTNEED on every file, after an fsync at
// generation), so both read from the disk; the warm variants read from memory.
//
// The tree is made in the temporary directory and removed afterwards, unless
// ZELVIK_INSPECTION_TREE names a directory: a missing one is generated there
// and kept, an existing one is used as it is. The inspection logs to a log
// file in the temporary directory, as the application does.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "filesystem/posix_filesystem.h"
#include "logging/LogSystem.h"
#include "vostek/Release.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr int kSmallFiles = 20000;
constexpr int kDirectories = 100;
constexpr int kBigFiles = 20;
constexpr std::size_t kBigSize = 16u << 20;

stdfs::path tree;
std::vector<stdfs::path> files;

// Incompressible bytes from xorshift64*, the same for every run.
void fill(std::string& buffer, std::size_t size, std::uint64_t& state) {
  buffer.resize(size);
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const std::uint64_t word = state * 0x2545F4914F6CDD1DULL;
    for (std::size_t b = 0; b < 8 && i + b < size; ++b)
      buffer[i + b] = static_cast<char>(word >> (8 * b));
  }
}

bool writeFile(const stdfs::path& p, const std::string& bytes) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Written back now, so that evicting the pages later leaves none behind.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool generate(const stdfs::path& root) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::string buffer;
  std::error_code ec;
  for (int d = 0; d < kDirectories; ++d) {
    const stdfs::path dir = root / ("d" + std::to_string(d / 10)) / ("e" + std::to_string(d % 10));
    stdfs::create_directories(dir, ec);
    if (ec) return false;
    for (int f = 0; f < kSmallFiles / kDirectories; ++f) {
      fill(buffer, 1024 + static_cast<std::size_t>(state % (63 * 1024 + 1)), state);
      if (!writeFile(dir / ("f" + std::to_string(f) + ".bin"), buffer)) return false;
    }
  }
  stdfs::create_directories(root / "big", ec);
  if (ec) return false;
  for (int f = 0; f < kBigFiles; ++f) {
    fill(buffer, kBigSize, state);
    if (!writeFile(root / "big" / ("b" + std::to_string(f) + ".bin"), buffer)) return false;
  }
  return true;
}

void listFiles() {
  files.clear();
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(tree, ec);
       !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
}

void evict() {
  for (const stdfs::path& p : files) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

void warm() {
  std::vector<char> buffer(1 << 16);
  for (const stdfs::path& p : files) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) continue;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
}

void prepare(benchmark::State& state) {
  state.PauseTiming();
  if (state.range(0) == 0)
    evict();
  else
    warm();
  state.ResumeTiming();
}

void BM_FolderInspection(benchmark::State& state) {
  zelvik::filesystem::posix_filesystem fs;
  const auto folder = zelvik::filesystem::path::fromUnixyPath(tree.string());
  for (auto _ : state) {
    prepare(state);
    std::error_code error;
    const vostek::release r = vostek::release::fromInspectedFolder(fs, folder, error);
    if (!r.valid || r.files.size() != files.size()) {
      state.SkipWithError("inspection incomplete");
      break;
    }
    benchmark::DoNotOptimize(r.files.size());
  }
  state.SetLabel(state.range(0) == 0 ? "cold" : "warm");
}

void BM_FindXargsSha1sum(benchmark::State& state) {
  // The tree's path goes to the shell as a positional argument, never as script text.
  const char* script = "find \"$1\" -type f -print0 | xargs -0 -P8 -n 64 sha1sum > /dev/null";
  const std::string dir = tree.string();
  for (auto _ : state) {
    prepare(state);
    const char* argv[] = {"sh", "-c", script, "sh", dir.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("find | xargs sha1sum failed");
      break;
    }
  }
  state.SetLabel(state.range(0) == 0 ? "cold" : "warm");
}

BENCHMARK(BM_FolderInspection)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_FindXargsSha1sum)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::error_code ec;
  const char* given = std::getenv("ZELVIK_INSPECTION_TREE");
  const stdfs::path temp = stdfs::temp_directory_path(ec);
  const bool keep = given && *given;
  tree =
      keep ? stdfs::path(given) : temp / ("zelvik_bench_inspection_" + std::to_string(::getpid()));
  if (!stdfs::exists(tree, ec)) {
    std::fprintf(stderr, "Generating %s ...\n", tree.c_str());
    if (!generate(tree)) {
      std::fprintf(stderr, "cannot generate the tree in %s\n", tree.c_str());
      stdfs::remove_all(tree, ec);
      return 1;
    }
  }
  tree = stdfs::canonical(tree, ec);
  listFiles();

  const stdfs::path logFile =
      temp / ("zelvik_bench_inspection_" + std::to_string(::getpid()) + ".log");
  zelvik::filesystem::posix_filesystem logFs;
  logging::open(logFs, zelvik::filesystem::path::fromUnixyPath(logFile.string()), false);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  logging::setLogHandler(nullptr);
  stdfs::remove(logFile, ec);
  if (!keep) stdfs::remove_all(tree, ec);
  return 0;
}
