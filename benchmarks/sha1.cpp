// SHA-1 throughput over large buffers and over a file, beside OpenSSL's SHA-1
// when the build found it: with the backend the processor chooses, and with
// the AVX2 one forced (the path of processors without SHA extensions). The file is ZELVIK_SHA1_FILE
// when that is set, otherwise 512 MiB of pseudo-random bytes made in the temporary directory for
// the run and removed afterwards.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "filesystem/posix_filesystem.h"
#include "utils/SHA1.h"

#ifdef ZELVIK_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

std::string randomBytes(std::size_t n) {
  std::string s(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = char(x);
  }
  return s;
}

// Large enough for every buffer size below.
const std::string& input() {
  static const std::string bytes = randomBytes(std::size_t(64) << 20);
  return bytes;
}

// The input file, made on first use; a made one is removed at exit.
class InputFile {
 public:
  InputFile() {
    if (const char* given = std::getenv("ZELVIK_SHA1_FILE"); given && *given) {
      text_ = given;
      return;
    }
    std::error_code error;
    text_ = fs_.temp_directory_path(error).toUnixyPath() + "/zelvik_bench_sha1.bin";
    std::FILE* f = std::fopen(text_.c_str(), "wb");
    if (!f) return;
    for (int i = 0; i < 8; ++i)
      ok_ = std::fwrite(input().data(), 1, input().size(), f) == input().size() && ok_;
    ok_ = std::fclose(f) == 0 && ok_;
    made_ = true;
  }
  ~InputFile() {
    if (made_) std::remove(text_.c_str());
  }
  bool ready() const { return ok_; }
  zelvik::filesystem::path file() const { return zelvik::filesystem::path::fromUnixyPath(text_); }

  const zelvik::filesystem::posix_filesystem& filesystem() const { return fs_; }

 private:
  zelvik::filesystem::posix_filesystem fs_;
  std::string text_;
  bool ok_ = true;
  bool made_ = false;
};

InputFile& inputFile() {
  static InputFile file;
  return file;
}

const char* backendName(SHA1::Backend backend) {
  switch (backend) {
    case SHA1::Backend::Portable:
      return "portable";
    case SHA1::Backend::Avx2:
      return "avx2";
    case SHA1::Backend::ShaNi:
      return "sha_ni";
  }
  return "?";
}

// Forces the backend for one benchmark (nothing for the processor's own
// choice); false, with the benchmark skipped, when it cannot run here.
bool useBackend(benchmark::State& state, std::optional<SHA1::Backend> backend) {
  const SHA1::Backend wanted = backend.value_or(SHA1::defaultBackend());
  if (!SHA1::forceBackend(wanted)) {
    state.SkipWithError(
        (std::string("the processor cannot run the ") + backendName(wanted) + " backend").c_str());
    return false;
  }
  return true;
}

void BM_SHA1_Buffer(benchmark::State& state, std::optional<SHA1::Backend> backend) {
  if (!useBackend(state, backend)) return;
  const std::size_t n = std::size_t(state.range(0));
  const std::string& bytes = input();
  SHA1 sha;
  for (auto _ : state) {
    sha.update(bytes.data(), n);
    benchmark::DoNotOptimize(sha.final());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
  state.SetLabel(backendName(SHA1::backend()));
}
BENCHMARK_CAPTURE(BM_SHA1_Buffer, chosen, std::nullopt)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
// The path of a processor without SHA extensions, measured on this one.
BENCHMARK_CAPTURE(BM_SHA1_Buffer, avx2, SHA1::Backend::Avx2)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_SHA1_File(benchmark::State& state, std::optional<SHA1::Backend> backend) {
  if (!useBackend(state, backend)) return;
  InputFile& input = inputFile();
  std::int64_t bytes = 0;
  std::string label;
  for (auto _ : state) {
    std::error_code error;
    auto digest = SHA1::from_file(input.filesystem(), input.file(), error);
    if (!input.ready() || !digest) {
      state.SkipWithError(("cannot hash the input file: " + error.message()).c_str());
      break;
    }
    label = *digest;
    bytes += input.filesystem().file_size(input.file(), error);
  }
  state.SetBytesProcessed(bytes);
  // The digest, to compare with another tool's.
  state.SetLabel(std::string(backendName(SHA1::backend())) + " " + label);
}
BENCHMARK_CAPTURE(BM_SHA1_File, chosen, std::nullopt)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_SHA1_File, avx2, SHA1::Backend::Avx2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

#ifdef ZELVIK_HAVE_OPENSSL
void BM_OpenSSL_SHA1_Buffer(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(0));
  const std::string& bytes = input();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, bytes.data(), n);
    EVP_DigestFinal_ex(ctx, md, &mdLength);
    benchmark::DoNotOptimize(md);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}
BENCHMARK(BM_OpenSSL_SHA1_Buffer)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);

// The same 64 KiB reads through the same filesystem, only the hash differs.
void BM_OpenSSL_SHA1_File(benchmark::State& state) {
  InputFile& input = inputFile();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  std::string piece;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::error_code error;
    auto handle = input.filesystem().open_file(input.file(), "rb", error);
    if (!input.ready() || !handle) {
      state.SkipWithError(("cannot open the input file: " + error.message()).c_str());
      break;
    }
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    while (input.filesystem().read_file(handle, piece, 65536, error) && !piece.empty()) {
      EVP_DigestUpdate(ctx, piece.data(), piece.size());
      bytes += std::int64_t(piece.size());
    }
    input.filesystem().close_file(handle, error);
    EVP_DigestFinal_ex(ctx, md, &mdLength);
    benchmark::DoNotOptimize(md);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_OpenSSL_SHA1_File)->Unit(benchmark::kMillisecond)->MinTime(3);
#endif

}  // namespace

BENCHMARK_MAIN();
