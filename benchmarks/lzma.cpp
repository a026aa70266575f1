// Decoding a 200 MB LZMA-alone stream through LZMADecoder into a sink, beside
// `xz --format=lzma -dc` on the same file. The stream is made once with
// `xz --format=lzma -6` (several minutes) and kept in the temporary directory
// between runs.

#include "vostek/LZMADecoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The cached stream's file name carries this size and a version mark. After a change here or in
// writeData() the name has to change too, or streamPath() keeps handing out the old stream.
constexpr std::uint64_t kDecodedSize = 200'000'000;

// Text-like data with runs of noise (about 10:1 with xz -6).
void writeData(std::FILE* out, std::uint64_t size) {
  static const char* const words[] = {"launcher ", "bootstrap ",   "release ",   "manifest ",
                                      "files\n",   "object ",      "0123456789", "staging ",
                                      "vostek ",   "\t{\"sha1\": "};
  // The fixed start value makes the data the same on every run. The shift below drops the low
  // bits, which repeat after few steps in a generator modulo 2^32, and leaves 24-bit values.
  std::uint32_t state = 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::string block;
  std::uint64_t written = 0;
  while (written < size) {
    block.clear();
    while (block.size() < (1u << 20)) {
      const std::uint32_t r = next();
      // About one draw in eight starts a run of 1 to 24 noise bytes; the others add a word, so 13
      // gives words[3], "manifest ".
      if (r % 8 == 0) {
        for (std::uint32_t i = 0, n = 1 + next() % 24; i < n; ++i)
          block.push_back(static_cast<char>(next()));
      } else {
        block += words[r % std::size(words)];
      }
    }
    // A block can end slightly above 1 MiB, and the last one is cut so that the total comes to
    // exactly size.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
    std::fwrite(block.data(), 1, take, out);
    written += take;
  }
}

// For the shell; paths holding a quote are refused by streamPath().
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The compressed stream's path, made on first use; empty when it cannot be made.
const fs::path& streamPath() {
  // Runs once per process, so both benchmarks share the stream and a failed attempt is not
  // repeated.
  static const fs::path path = [] {
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec) / "zelvik_bench_lzma";
    const fs::path stream = dir / "data_200000000_v1.lzma";
    if (dir.string().find('\'') != std::string::npos) return fs::path();
    if (fs::exists(stream, ec)) return stream;
    fs::create_directories(dir, ec);
    const fs::path plain = dir / "data.plain";
    const fs::path partial = dir / "data.lzma.partial";
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    if (!out) return fs::path();
    writeData(out, kDecodedSize);
    const bool written = std::fclose(out) == 0;
    const std::string command = "xz --format=lzma -6 -c " + quoted(plain) + " > " + quoted(partial);
    bool ok = written && std::system(command.c_str()) == 0;
    fs::remove(plain, ec);
    if (ok) {
      // Both names lie in one directory and the final one appears only after xz has succeeded, so
      // an interrupted run leaves no half-written stream that a later run would take for complete.
      fs::rename(partial, stream, ec);
      ok = !ec;
    }
    if (!ok) fs::remove(partial, ec);
    return ok ? stream : fs::path();
  }();
  return path;
}

void BM_LZMADecoder(benchmark::State& state) {
  const fs::path& path = streamPath();
  if (path.empty())
    return state.SkipWithError("cannot make the compressed stream (is xz installed?)");
  static char input[65536];
  for (auto _ : state) {
    std::uint64_t decoded = 0;
    LZMADecoder decoder([&decoded](std::string_view chunk) {
      decoded += chunk.size();
      benchmark::DoNotOptimize(chunk.data());
      return true;
    });
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return state.SkipWithError("cannot open the compressed stream");
    bool ok = true;
    while (ok) {
      const std::size_t got = std::fread(input, 1, sizeof input, in);
      if (got == 0) break;
      ok = decoder.write(input, got);
    }
    std::fclose(in);
    // Checked after the file is closed, so this return leaks no handle. A decoder that accepted
    // every piece must still finish and deliver the full length.
    if (!ok || !decoder.finish() || decoded != kDecodedSize)
      return state.SkipWithError("decoding failed");
  }
  // Counts decoded bytes, as BM_XzDecode() does, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDecodedSize));
}

void BM_XzDecode(benchmark::State& state) {
  const fs::path& path = streamPath();
  if (path.empty())
    return state.SkipWithError("cannot make the compressed stream (is xz installed?)");
  const std::string command = "xz --format=lzma -dc " + quoted(path) + " > /dev/null";
  for (auto _ : state) {
    // The time includes starting a shell and xz, once per iteration.
    if (std::system(command.c_str()) != 0) return state.SkipWithError("xz failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDecodedSize));
}

// Wall-clock time is needed because xz works in a child process, whose CPU time the benchmark's
// own would miss.
BENCHMARK(BM_LZMADecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_XzDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
