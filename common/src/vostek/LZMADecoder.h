#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Streaming decoder of one LZMA-alone stream (13-byte header, then LZMA data)
// that arrives in pieces of any size. Decoded bytes go to the sink in chunks of
// at most 65,536 bytes; diagnostics go to standard error. One thread at a time.
class LZMADecoder {
 public:
  // Receives each decoded chunk (possibly empty); the view is valid only
  // during the call. Returning false stops decoding and fails the write.
  using Sink = std::function<bool(std::string_view)>;

  explicit LZMADecoder(Sink sink);
  ~LZMADecoder();
  LZMADecoder(const LZMADecoder&) = delete;
  LZMADecoder& operator=(const LZMADecoder&) = delete;

  // Feeds the next compressed bytes. True while the stream is healthy; false
  // after a failure, when the decoder has been reset and the next write starts
  // a new stream with its header.
  bool write(const char* data, std::size_t size);
  bool write(std::string_view data) { return write(data.data(), data.size()); }

  // True when the stream ended with its end-of-stream code and, when the
  // header states the size, every byte of it was decoded. Does not reset.
  bool finish();

  // Forgets the current stream; the next write starts with a new header.
  void reset();
  // Prints the failure line, then resets.
  void fail();

 private:
  static constexpr std::size_t kChunkSize = 65536;
  static constexpr std::size_t kHeaderSize = 13;
  struct SdkState;  // the LZMA SDK's decoder state and last status

  Sink sink_;
  std::array<char, kChunkSize> output_;
  std::array<unsigned char, kHeaderSize> header_{};
  std::uint64_t consumed_ = 0;
  std::uint64_t remaining_ = 0;
  bool sizeKnown_ = false;
  std::unique_ptr<SdkState> sdk_;
  bool allocated_ = false;
};
