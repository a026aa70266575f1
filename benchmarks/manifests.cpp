// Typed reads of content-service manifests beside a plain jsoncpp parse of the
// same text, so the cost of the typed layer can be read off directly.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <cstdio>
#include <memory>
#include <string>

#include "vostek/ManifestReaders.h"
#include "vostek/Manifests.h"

namespace {

// Pads to 40 hex digits, the length of a SHA-1: 255 becomes 38 zeros and "ff". A 64-bit number has
// at most 16 digits, so the 40 characters and the terminator fit the buffer.
std::string hexOf(unsigned long long n) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%040llx", n);
  return buffer;
}

// Builds one object whose members "component-0", "component-1" and so on each hold an array of
// releases. The text depends only on the two counts, so every run reads the same input.
std::string productManifestText(int components, int releasesPerComponent) {
  std::string text = "{";
  for (int c = 0; c < components; ++c) {
    text += (c ? ",\"component-" : "\"component-") + std::to_string(c) + "\":[";
    for (int r = 0; r < releasesPerComponent; ++r) {
      if (r) text += ",";
      // The factor is unsigned, so a large product wraps instead of overflowing, and progress
      // stays within 0 to 100. The digest comes from c * 100000 + r: component 2, release 5 gives
      // 200005, and the numbers stay distinct up to 100000 releases per component.
      text += "{\"availability\":{\"group\":" + std::to_string(r * 7919u % 4294967295u) +
              ",\"progress\":" + std::to_string(r % 101) + "},\"manifest\":{\"sha1\":\"" +
              hexOf(c * 100000ull + r) + "\",\"size\":" + std::to_string(900 + r) +
              ",\"url\":\"https://content.example.net/v1/objects/" + hexOf(r) +
              "/manifest.json\"},\"version\":{\"name\":\"1." + std::to_string(c) + "." +
              std::to_string(r) + "\",\"released\":\"2024-05-01T12:00:00+00:00\"}}";
    }
    text += "]";
  }
  return text + "}";
}

// Of every 20 paths one is a directory, one a link, the rest files with raw
// and LZMA variants.
std::string releaseManifestText(int paths) {
  std::string text = "{\"files\":{";
  for (int i = 0; i < paths; ++i) {
    if (i) text += ",";
    // Path 1234 becomes "dir1/sub24/file1234". The full number at the end keeps the keys unique,
    // which a reader that rejects duplicate keys depends on.
    std::string const key = "dir" + std::to_string(i / 1000) + "/sub" + std::to_string(i / 50) +
                            "/file" + std::to_string(i);
    text += "\"" + key + "\":";
    if (i % 20 == 0) {
      text += "{\"type\":\"directory\"}";
    } else if (i % 20 == 1) {
      text += "{\"type\":\"link\",\"target\":\"../file" + std::to_string(i - 1) + "\"}";
    } else {
      // Files whose index is divisible by 3 are executable. Adding 1000000 keeps the LZMA digests
      // apart from the raw ones for up to a million paths.
      text += "{\"type\":\"file\",\"executable\":" + std::string(i % 3 ? "false" : "true") +
              ",\"downloads\":{\"raw\":{\"sha1\":\"" + hexOf(i) +
              "\",\"size\":" + std::to_string(1000 + i) +
              ",\"url\":\"https://content.example.net/v1/objects/" + hexOf(i) +
              "\"},\"lzma\":{\"sha1\":\"" + hexOf(i + 1000000ull) +
              "\",\"size\":" + std::to_string(400 + i) +
              ",\"url\":\"https://content.example.net/v1/objects/" + hexOf(i + 1000000ull) +
              "\"}}}";
    }
  }
  return text + "}}";
}

std::string const& productText() {
  // Built on the first call, which comes before the measured loop, and then shared by both
  // benchmarks: 8 components with 1250 releases each.
  static std::string const text = productManifestText(8, 1250);
  return text;
}

std::string const& releaseText() {
  // The 100000 paths make 5000 directories, 5000 links and 90000 files.
  static std::string const text = releaseManifestText(100000);
  return text;
}

// The reader settings of the typed read (duplicate keys rejected), without
// the typed layer.
void plainParse(benchmark::State& state, std::string const& text) {
  Json::CharReaderBuilder builder;
  builder["rejectDupKeys"] = true;
  // One reader serves all iterations, so its construction is not measured.
  std::unique_ptr<Json::CharReader> const reader(builder.newCharReader());
  for (auto _ : state) {
    Json::Value value;
    std::string errors;
    bool const ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    if (!ok) state.SkipWithError("plain parse failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                          static_cast<long long>(text.size()));
}

void BM_ProductManifest_PlainJson(benchmark::State& state) { plainParse(state, productText()); }

void BM_ProductManifest_Typed(benchmark::State& state) {
  // Comes before the loop, so its cost stays out of the figures.
  vostek::init();
  std::string const& text = productText();
  for (auto _ : state) {
    // The manifest is destroyed within each pass, so releasing it is timed, as it is for the value
    // in plainParse().
    auto manifest = vostek::readProductManifest(text);
    if (!manifest) state.SkipWithError("typed read failed");
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                          static_cast<long long>(text.size()));
}

void BM_ReleaseManifest100k_PlainJson(benchmark::State& state) { plainParse(state, releaseText()); }

void BM_ReleaseManifest100k_Typed(benchmark::State& state) {
  vostek::init();
  std::string const& text = releaseText();
  for (auto _ : state) {
    auto manifest = vostek::readReleaseManifest(text);
    if (!manifest) state.SkipWithError("typed read failed");
    benchmark::DoNotOptimize(manifest);
  }
  // Uses the length of the JSON text, as plainParse() does, so both rates refer to the same amount
  // of input.
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                          static_cast<long long>(text.size()));
}

BENCHMARK(BM_ProductManifest_PlainJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductManifest_Typed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseManifest100k_PlainJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseManifest100k_Typed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
