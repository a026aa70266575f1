/*
 * Builds LZMA-alone streams in memory for the decoder tests. encode lets the SDK write the
 * properties and the compressed data around a gap for the size, and withSize then fills that gap.
 */
#include "lzma_fixtures.h"

#include <lzma/LzmaEnc.h>

#include <cstdlib>
#include <stdexcept>

namespace lzma_fixtures {
namespace {

void* encoderAlloc(void*, size_t size) { return std::malloc(size); }
void encoderFree(void*, void* address) { std::free(address); }
ISzAlloc encoderAllocator = {encoderAlloc, encoderFree};

}  // namespace

std::string encode(std::string_view data, const EncodeOptions& options) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = options.dictSize;
  props.lc = options.lc;
  props.lp = options.lp;
  props.pb = options.pb;

  // Leaves room for data that grows when compressed; empty input still gets 13 + 1024 bytes. If
  // the room runs out, LzmaEncode returns an error and encode throws.
  std::string stream(13 + data.size() + data.size() / 2 + 1024, '\0');
  SizeT destLen = stream.size() - 13;
  SizeT propsSize = LZMA_PROPS_SIZE;
  const SRes res =
      LzmaEncode(reinterpret_cast<Byte*>(stream.data() + 13), &destLen,
                 reinterpret_cast<const Byte*>(data.data()), data.size(), &props,
                 reinterpret_cast<Byte*>(stream.data()), &propsSize, options.endMark ? 1 : 0,
                 nullptr, &encoderAllocator, &encoderAllocator);
  if (res != SZ_OK || propsSize != LZMA_PROPS_SIZE) throw std::runtime_error("LzmaEncode failed");
  stream.resize(13 + destLen);
  return withSize(std::move(stream), options.header == Header::UnknownSize
                                         ? ~std::uint64_t{0}
                                         : std::uint64_t{data.size()});
}

std::string withSize(std::string stream, std::uint64_t size) {
  // Writes the size little-endian into bytes 5 to 12, so 65536 becomes 0, 0, 1 and five zeros. The
  // stream must hold at least 13 bytes.
  for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return stream;
}

}  // namespace lzma_fixtures
