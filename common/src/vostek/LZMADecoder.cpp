/*
 * Decodes an LZMA Alone stream that arrives in pieces of any size and hands the output to a sink
 * chunk by chunk. write() collects the header, sets up the SDK decoder from it and then decodes
 * straight from the caller's buffer; finish() tells whether the stream ended properly. allocated_
 * records whether the decoder was set up and must be freed. Errors in write() go through fail(),
 * after which the next bytes count as the start of a new header.
 */
#include "vostek/LZMADecoder.h"

#include <lzma/LzmaDec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void* sdkAlloc(void*, size_t size) { return std::malloc(size); }
void sdkFree(void*, void* address) { std::free(address); }

// The SDK version we build against has no default allocator of its own.
ISzAlloc g_Alloc = {sdkAlloc, sdkFree};

// One whole line per call, flushed, so lines from several decoders stay apart.
void printDiagnostic(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A size field with all bits set means the length is not stated, so only the end mark can close
// such a stream.
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

}  // namespace

struct LZMADecoder::SdkState {
  CLzmaDec decoder;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;

  // Clears the decoder's pointers, which LzmaDec_Allocate expects before its first use.
  SdkState() { LzmaDec_Construct(&decoder); }
};

LZMADecoder::LZMADecoder(Sink sink) : sink_(std::move(sink)), sdk_(std::make_unique<SdkState>()) {}

LZMADecoder::~LZMADecoder() {
  if (allocated_) LzmaDec_Free(&sdk_->decoder, &g_Alloc);
}

void LZMADecoder::reset() {
  consumed_ = 0;
  remaining_ = 0;
  sizeKnown_ = false;
  if (allocated_) LzmaDec_Free(&sdk_->decoder, &g_Alloc);
  allocated_ = false;
  sdk_->status = LZMA_STATUS_NOT_SPECIFIED;
}

void LZMADecoder::fail() {
  printDiagnostic("UnLZMA failed: resetting state.\n");
  reset();
}

bool LZMADecoder::write(const char* data, std::size_t size) {
  std::size_t offset = 0;
  if (consumed_ < kHeaderSize) {
    const std::size_t take = std::min<std::size_t>(kHeaderSize - consumed_, size);
    // data may be null when size is 0, and memcpy must not get a null pointer even for no bytes.
    if (take != 0) std::memcpy(header_.data() + consumed_, data, take);
    consumed_ += take;
    offset = take;
    if (consumed_ < kHeaderSize) return true;

    const SRes res = LzmaDec_Allocate(&sdk_->decoder, header_.data(), LZMA_PROPS_SIZE, &g_Alloc);
    if (res != SZ_OK) {
      if (res == SZ_ERROR_UNSUPPORTED)
        printDiagnostic("Unsupported data - does not seem to be LZMA Alone\n");
      fail();
      return false;
    }
    remaining_ = 0;
    // The size is little-endian, so it is read from the last header byte down: 10 02 followed by
    // zeros gives 0x0210 = 528.
    for (std::size_t i = kHeaderSize; i-- > LZMA_PROPS_SIZE;)
      remaining_ = (remaining_ << 8) | header_[i];
    sizeKnown_ = remaining_ != kUnknownSize;
    LzmaDec_Init(&sdk_->decoder);
    allocated_ = true;
  }

  const Byte* input = reinterpret_cast<const Byte*>(data) + offset;
  std::size_t left = size - offset;
  if (left == 0) return true;

  for (;;) {
    // The last chunk of a known size is decoded with FINISH_END, so the end
    // mark after it is read in the same call. That includes a final chunk of
    // exactly the buffer's size: with FINISH_ANY it would leave the mark unread
    // and a correct stream would fail finish().
    SizeT produced = kChunkSize;
    ELzmaFinishMode mode = LZMA_FINISH_ANY;
    if (sizeKnown_ && remaining_ <= kChunkSize) {
      produced = static_cast<SizeT>(remaining_);
      mode = LZMA_FINISH_END;
    }
    // In and out: the input on offer before the call, the input taken after it; produced works the
    // same way for output.
    SizeT used = left;
    const SRes res = LzmaDec_DecodeToBuf(&sdk_->decoder, reinterpret_cast<Byte*>(output_.data()),
                                         &produced, input, &used, mode, &sdk_->status);
    if (res != SZ_OK) {
      printDiagnostic("LZMA error from LzmaDec_DecodeToBuf: " + std::to_string(res) + "\n");
      fail();
      return false;
    }
    consumed_ += used;
    if (sizeKnown_) remaining_ -= produced;

    // Comes before the stall check, so the sink can be given an empty view and must return true
    // for it to go on.
    if (!sink_ || !sink_(std::string_view(output_.data(), produced))) {
      printDiagnostic("LZMA node failed to pass extracted data further. Size: " +
                      std::to_string(produced) + "\n");
      fail();
      return false;
    }

    // A round that neither takes input nor gives output would repeat forever, so it is an error
    // unless the known size has been reached.
    const bool stalled = used == 0 && produced == 0;
    if (sizeKnown_) {
      // Input left in this call after the last byte of a known size is not looked at.
      if (remaining_ == 0) return true;
      if (stalled) {
        printDiagnostic("Something bad happened with LZMA: " + std::to_string(sdk_->status) + "\n");
        fail();
        return false;
      }
    } else if (stalled) {
      if (sdk_->status == LZMA_STATUS_FINISHED_WITH_MARK)
        printDiagnostic("Something even worse happened with LZMA: 0\n");
      else
        printDiagnostic("Something bad happened with LZMA: " + std::to_string(sdk_->status) + "\n");
      fail();
      return false;
    }

    input += used;
    left -= used;
    if (left == 0) return true;
  }
}

// A complete size is not enough: the end mark must have been read as well. State is left as it is,
// so reset() has to come before another stream.
bool LZMADecoder::finish() {
  if (!allocated_) return false;
  if (sizeKnown_ && remaining_ != 0) return false;
  if (sdk_->status == LZMA_STATUS_FINISHED_WITH_MARK) return true;
  printDiagnostic("LZMA finishing with bad status: " + std::to_string(sdk_->status) + "\n");
  return false;
}
