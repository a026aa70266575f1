// Fuzz target of the LZMA-alone decoder. The input is a stream and a list of
// piece sizes: byte 0 says how many of the next bytes are piece sizes, the
// rest is the stream. The stream is decoded once in one piece and once in
// those pieces (cycling); besides the sanitizers it checks that both agree
// on whether the stream decodes, that a decoded stream gives the same bytes
// (as many as its header states, when it states them), that no chunk exceeds
// the buffer, and that after a refusal the decoder decodes a good stream.
// Diagnostics go to standard error: run with -close_fd_mask=2.

#include "vostek/LZMADecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Output beyond this is refused by the sink, in both runs alike.
constexpr std::uint64_t kOutputCap = std::uint64_t{1} << 20;
constexpr std::size_t kChunkLimit = 65536;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// What a run delivered: a running hash and the count, not the bytes.
struct Output {
  std::uint64_t hash = 1469598103934665603ull;
  std::uint64_t size = 0;

  LZMADecoder::Sink sink() {
    return [this](std::string_view chunk) {
      check(chunk.size() <= kChunkLimit, "chunk larger than the buffer");
      size += chunk.size();
      if (size > kOutputCap) return false;
      for (const char c : chunk) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      return true;
    };
  }
};

struct Verdict {
  bool healthy = true;  // every write returned true
  bool decoded = false;
  Output output;
};

Verdict decode(LZMADecoder& decoder, const Output& output, std::string_view stream,
               const std::vector<std::size_t>& pieces) {
  Verdict verdict;
  std::size_t next = 0;
  while (verdict.healthy && !stream.empty()) {
    const std::size_t size = pieces.empty() ? stream.size() : pieces[next++ % pieces.size()];
    const std::size_t take = size < stream.size() ? size : stream.size();
    verdict.healthy = decoder.write(stream.data(), take);
    stream.remove_prefix(take);
  }
  // Empty writes are part of the interface too.
  if (verdict.healthy) verdict.healthy = decoder.write(stream.data(), 0);
  verdict.decoded = verdict.healthy && decoder.finish();
  verdict.output = output;
  return verdict;
}

// "hello" as an LZMA-alone stream of unknown size with its end mark.
constexpr std::string_view kHello(
    "\x5d\x00\x00\x80\x00\xff\xff\xff\xff\xff\xff\xff\xff\x00\x34\x19\x49\xee\x8e\x68\x21\xff\xff"
    "\xff\xb9\xe0\x00\x00",
    28);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = data[0] % 16;
  if (size < 1 + count) return 0;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < count; ++i) pieces.push_back(std::size_t{data[1 + i]} + 1);
  std::string bytes(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  // The decoder allocates the dictionary the header asks for, up to 4 GiB,
  // and refuses the stream when that fails; under the fuzzer's memory limit
  // that would count as a crash, and large ones make every run slow, so the
  // dictionary is held to 1 MiB here.
  if (bytes.size() >= 5) {
    std::uint32_t dictionary = 0;
    for (int i = 4; i >= 1; --i)
      dictionary = (dictionary << 8) | static_cast<unsigned char>(bytes[i]);
    if (dictionary > (1u << 20)) {
      bytes[1] = bytes[2] = bytes[4] = '\0';
      bytes[3] = '\x10';
    }
  }
  const std::string_view stream(bytes);

  Output whole;
  LZMADecoder wholeDecoder(whole.sink());
  const Verdict one = decode(wholeDecoder, whole, stream, {});

  Output pieced;
  LZMADecoder piecedDecoder(pieced.sink());
  const Verdict many = decode(piecedDecoder, pieced, stream, pieces);

  check(one.decoded == many.decoded, "the pieces changed whether the stream decodes");
  if (one.decoded) {
    check(one.output.size == many.output.size && one.output.hash == many.output.hash,
          "the pieces changed the decoded bytes");
    if (stream.size() >= 13) {
      std::uint64_t stated = 0;
      for (int i = 12; i >= 5; --i) stated = (stated << 8) | static_cast<unsigned char>(stream[i]);
      if (stated != ~std::uint64_t{0}) check(one.output.size == stated, "size unlike the header's");
    }
  }

  // A refused stream has reset the decoder by itself; otherwise reset it.
  // Either way the same decoder must then decode the next stream.
  if (many.healthy) piecedDecoder.reset();
  pieced = Output();
  const Verdict next = decode(piecedDecoder, pieced, kHello, pieces);
  Output hello;
  hello.sink()("hello");
  check(next.decoded && next.output.size == 5 && next.output.hash == hello.hash,
        "a reset decoder does not decode the next stream");
  return 0;
}
