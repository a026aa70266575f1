#pragma once

// Deterministic input data and LZMA-alone streams made with the SDK's encoder.

#include <cstdint>
#include <string>
#include <string_view>

namespace lzma_fixtures {

// Text-like data with runs of noise, the same for the same size and seed.
inline std::string makeData(std::size_t size, std::uint32_t seed = 1) {
  static constexpr std::string_view kWords[] = {
      "launcher ", "bootstrap ", "release ", "manifest ", "files\n",
      "object ",   "0123456789", "staging ", "vostek ",   "\t{\"sha1\": "};
  std::string data;
  data.reserve(size + 16);
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (data.size() < size) {
    const std::uint32_t r = next();
    if (r % 8 == 0) {
      for (std::uint32_t i = 0, n = 1 + next() % 24; i < n; ++i)
        data.push_back(static_cast<char>(next()));
    } else {
      data += kWords[r % std::size(kWords)];
    }
  }
  data.resize(size);
  return data;
}

enum class Header { KnownSize, UnknownSize };

struct EncodeOptions {
  bool endMark = true;
  Header header = Header::KnownSize;
  std::uint32_t dictSize = 1u << 16;
  int lc = 3, lp = 0, pb = 2;
};

// The LZMA-alone stream of data: 5 property bytes, the size (all ones for
// UnknownSize), then the LZMA data, with or without the end-of-stream code.
std::string encode(std::string_view data, const EncodeOptions& options = {});

// The stream with its header's size field replaced.
std::string withSize(std::string stream, std::uint64_t size);

}  // namespace lzma_fixtures
