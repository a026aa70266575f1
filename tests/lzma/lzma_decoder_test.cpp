/*
 * Drives the streaming LZMA decoder with generated streams and checks the bytes its sink receives,
 * the results of write and finish, and the exact text on standard error. Streams come from encode,
 * sometimes with a patched header, and feed cuts them into pieces to show that write boundaries do
 * not matter. A failed write leaves the decoder ready for a new header, so the tests can reuse one
 * after an error. The expected messages are compared in full, so rewording one in the decoder
 * breaks these tests.
 */
#include "vostek/LZMADecoder.h"

#include "lzma_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using lzma_fixtures::encode;
using lzma_fixtures::EncodeOptions;
using lzma_fixtures::Header;
using lzma_fixtures::makeData;
using lzma_fixtures::withSize;

// Follows the specific error message on each failed write, and is the only output of a direct
// fail().
const std::string kResetLine = "UnLZMA failed: resetting state.\n";

// Everything the sink was given.
struct Collector {
  std::string out;
  std::size_t calls = 0;
  // Size of the biggest single chunk, which lets a test check that the decoder never hands over
  // more than its 65536-byte buffer.
  std::size_t largest = 0;

  // The returned function keeps a pointer to this Collector, so the Collector must outlive the
  // decoder and must not be moved. The tests declare it before the decoder for that reason.
  LZMADecoder::Sink sink() {
    return [this](std::string_view chunk) {
      out.append(chunk);
      ++calls;
      largest = std::max(largest, chunk.size());
      return true;
    };
  }
};

bool discard(std::string_view) { return true; }

// Runs f and returns what it printed on standard error.
template <typename F>
std::string stderrOf(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Writes the stream in pieces of `piece` bytes (0: in one write); true when
// every write succeeded.
bool feed(LZMADecoder& decoder, std::string_view stream, std::size_t piece = 0) {
  if (piece == 0) return decoder.write(stream);
  // substr shortens the last piece: 10 bytes in pieces of 4 go out as 4, 4 and 2. Feeding stops at
  // the first failed write, since further bytes would be read as the start of a new stream.
  for (std::size_t at = 0; at < stream.size(); at += piece)
    if (!decoder.write(stream.substr(at, piece))) return false;
  return true;
}

std::string readFixture(const std::string& name) {
  // A file that cannot be opened gives an empty string, not an error, so callers must check for
  // that.
  std::ifstream in(std::string(ZELVIK_TEST_DIR) + "/lzma/data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LZMADecoder, DecodesTheSameWhateverThePieceSize) {
  struct Case {
    const char* name;
    std::size_t size;
    EncodeOptions options;
  };
  const EncodeOptions knownWithMark{};
  const EncodeOptions unknownWithMark{.header = Header::UnknownSize};
  // Sizes sit around the 65536-byte output chunk: 65535 leaves it one byte short, 131072 fills it
  // twice, and 150001 leaves 18929 bytes after two full chunks.
  const Case cases[] = {
      {"empty, known size", 0, knownWithMark},
      {"empty, unknown size", 0, unknownWithMark},
      {"one byte", 1, knownWithMark},
      {"just under a chunk", 65535, knownWithMark},
      // A final chunk of exactly the buffer's size must still read the end mark.
      {"exactly one chunk", 65536, knownWithMark},
      {"exactly two chunks", 131072, knownWithMark},
      {"two chunks and a bit", 150001, knownWithMark},
      {"unknown size, exactly one chunk", 65536, unknownWithMark},
      {"unknown size", 150001, unknownWithMark},
      {"small dictionary wraps", 150001, {.dictSize = 4096}},
      {"other lc/lp/pb", 100000, {.lc = 0, .lp = 2, .pb = 0}},
  };
  // One write, then single bytes, which split the header and the compressed data at every
  // position, then 4093, which does not divide 65536 and so keeps input pieces out of step with
  // output chunks.
  const std::size_t pieces[] = {0, 1, 4093};
  for (const auto& c : cases) {
    const std::string data = makeData(c.size);
    const std::string stream = encode(data, c.options);
    for (std::size_t piece : pieces) {
      SCOPED_TRACE(std::string(c.name) + ", piece " + std::to_string(piece));
      Collector collected;
      LZMADecoder decoder(collected.sink());
      const std::string printed = stderrOf([&] {
        EXPECT_TRUE(feed(decoder, stream, piece));
        EXPECT_TRUE(decoder.finish());
      });
      EXPECT_EQ(printed, "");
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, up to
      // 150001 bytes each.
      EXPECT_TRUE(collected.out == data)
          << "decoded " << collected.out.size() << " of " << data.size();
      EXPECT_LE(collected.largest, 65536u);
    }
  }
}

// Reaching the stated size is enough for write to succeed and for the sink to have all the data,
// but finish still answers false when no end mark was read. Callers that need finish to succeed
// must supply streams with the mark.
TEST(LZMADecoder, KnownSizeWithoutEndMarkDecodesButDoesNotFinish) {
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{100000}}) {
    const std::string data = makeData(size);
    const std::string stream = encode(data, {.endMark = false});
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", piece " + std::to_string(piece));
      Collector collected;
      LZMADecoder decoder(collected.sink());
      bool wrote = false, finished = true;
      const std::string printed = stderrOf([&] {
        wrote = feed(decoder, stream, piece);
        finished = decoder.finish();
      });
      EXPECT_TRUE(wrote);
      EXPECT_FALSE(finished);
      EXPECT_EQ(printed, "LZMA finishing with bad status: 4\n");
      EXPECT_TRUE(collected.out == data);
    }
  }
}

TEST(LZMADecoder, DecodesStreamsOfAnotherEncoder) {
  // Made by `xz --format=lzma -6` from makeData(150000, 7): unknown size, end mark.
  const std::string stream = readFixture("xz_makeData_150000_seed7.lzma");
  ASSERT_FALSE(stream.empty());
  const std::string data = makeData(150000, 7);
  // Only the size field changes. The compressed bytes are the same, so this variant has both a
  // stated size and an end mark.
  const std::string knownSize = withSize(stream, data.size());
  for (const std::string* variant : {&stream, &knownSize}) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      Collector collected;
      LZMADecoder decoder(collected.sink());
      const std::string printed = stderrOf([&] {
        EXPECT_TRUE(feed(decoder, *variant, piece));
        EXPECT_TRUE(decoder.finish());
      });
      EXPECT_EQ(printed, "");
      EXPECT_TRUE(collected.out == data);
    }
  }
}

TEST(LZMADecoder, HeaderOnly) {
  const std::string stream = encode(makeData(1000));
  Collector collected;
  LZMADecoder decoder(collected.sink());
  const std::string printed = stderrOf([&] {
    // The header is 13 bytes: 5 of properties and 8 of size. After 12 of them finish must answer
    // false without dropping what was collected, or the thirteenth byte would be taken as the
    // first of a new header.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(decoder.write(stream.substr(i, 1)));
    EXPECT_FALSE(decoder.finish());  // header incomplete
    EXPECT_TRUE(decoder.write(stream.substr(12, 1)));
    EXPECT_FALSE(decoder.finish());  // 1000 bytes still expected
  });
  EXPECT_EQ(printed, "");
  // Header bytes alone never reach the sink, not even as an empty chunk.
  EXPECT_EQ(collected.calls, 0u);

  // The rest of the stream continues from there.
  EXPECT_TRUE(decoder.write(std::string_view(stream).substr(13)));
  EXPECT_TRUE(decoder.finish());
  EXPECT_TRUE(collected.out == makeData(1000));
}

TEST(LZMADecoder, SizeZeroWithoutDataHasNoFinalStatus) {
  LZMADecoder decoder(discard);
  // Unlike the header that promises 1000 bytes, this one leaves no output outstanding, so finish
  // goes on to look at the decoding status and reports it. No compressed byte has been decoded
  // yet, hence status 0.
  const std::string header = encode("").substr(0, 13);
  bool finished = true;
  const std::string printed = stderrOf([&] {
    EXPECT_TRUE(decoder.write(header));
    finished = decoder.finish();
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(printed, "LZMA finishing with bad status: 0\n");
}

TEST(LZMADecoder, FinishWithoutAStreamIsSilent) {
  LZMADecoder fresh(discard);
  LZMADecoder failed(discard);
  std::string corrupt = encode(makeData(1000));
  corrupt[13] = 1;  // the range coder's first byte must be 0
  std::string printed = stderrOf([&] { EXPECT_FALSE(failed.write(corrupt)); });
  EXPECT_EQ(printed, "LZMA error from LzmaDec_DecodeToBuf: 1\n" + kResetLine);

  // A decoder that has failed behaves like an unused one: finish answers false and prints nothing,
  // because the error was already reported by write.
  printed = stderrOf([&] {
    EXPECT_FALSE(fresh.finish());
    EXPECT_FALSE(failed.finish());
  });
  EXPECT_EQ(printed, "");
}

TEST(LZMADecoder, UnsupportedHeaderResetsForANewStream) {
  const std::string data = makeData(5000);
  const std::string good = encode(data);
  std::string bad = good;
  // The first byte packs the three values as (pb * 5 + lp) * 9 + lc. With maxima of 4, 4 and 8 the
  // largest valid value is 224, so 225 is the first invalid one.
  bad[0] = static_cast<char>(225);  // lc/lp/pb out of range
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
    Collector collected;
    LZMADecoder decoder(collected.sink());
    bool wrote = true;
    // Only the 13 header bytes are sent. In a single write, anything after them would blur whether
    // the header alone causes the failure.
    const std::string printed = stderrOf([&] { wrote = feed(decoder, bad.substr(0, 13), piece); });
    EXPECT_FALSE(wrote);
    EXPECT_EQ(printed, "Unsupported data - does not seem to be LZMA Alone\n" + kResetLine);

    // No reset() call is needed here, as the failed write has already made the decoder expect a
    // header.
    EXPECT_TRUE(feed(decoder, good, piece));
    EXPECT_TRUE(decoder.finish());
    EXPECT_TRUE(collected.out == data);
  }
}

TEST(LZMADecoder, KnownSizeIgnoresBytesAfterTheLastDecodedByte) {
  const std::string data = makeData(70000);
  for (bool endMark : {true, false}) {
    SCOPED_TRACE(endMark ? "with end mark" : "without end mark");
    Collector collected;
    LZMADecoder decoder(collected.sink());
    const std::string printed = stderrOf([&] {
      // With a stated size, bytes behind the data in the same write are dropped silently, whether
      // or not an end mark precedes them. With an unknown size even one extra byte is an error, as
      // StreamErrors shows.
      EXPECT_TRUE(decoder.write(encode(data, {.endMark = endMark}) + "trailing garbage"));
    });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(collected.out == data);
  }
}

TEST(LZMADecoder, StreamErrors) {
  const std::string data = makeData(20000);
  const std::string unknownSize = encode(data, {.header = Header::UnknownSize});
  const std::string knownSize = encode(data);
  struct Case {
    const char* name;
    std::string stream;
    std::string printed;
  };
  // The first case has an unknown size, so the mark alone ends the stream and "x" is surplus. In
  // the second the mark arrives after 20000 bytes while 20010 are stated and input remains. In the
  // third the limit of 19990 is reached with 10 bytes still encoded.
  const Case cases[] = {
      {"bytes after the end mark, unknown size", unknownSize + "x",
       "Something even worse happened with LZMA: 0\n" + kResetLine},
      // The end mark comes before the stated size is reached.
      {"end mark before the stated size, more input", withSize(knownSize, data.size() + 10) + "x",
       "Something bad happened with LZMA: 1\n" + kResetLine},
      // The data goes on where the stated size says the stream ends.
      {"stated size too small", withSize(knownSize, data.size() - 10),
       "LZMA error from LzmaDec_DecodeToBuf: 1\n" + kResetLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LZMADecoder decoder(discard);
    bool wrote = true;
    const std::string printed = stderrOf([&] { wrote = decoder.write(c.stream); });
    EXPECT_FALSE(wrote);
    EXPECT_EQ(printed, c.printed);
    EXPECT_FALSE(decoder.finish());
  }

  // Extra bytes in a later write fail the same way.
  LZMADecoder decoder(discard);
  // The stream is complete and accepted here, so the failure below comes from the extra byte
  // alone.
  EXPECT_TRUE(decoder.write(unknownSize));
  const std::string printed = stderrOf([&] { EXPECT_FALSE(decoder.write("x")); });
  EXPECT_EQ(printed, "Something even worse happened with LZMA: 0\n" + kResetLine);
}

TEST(LZMADecoder, CutShortStreams) {
  const std::string data = makeData(20000);
  {
    LZMADecoder decoder(discard);
    const std::string stream = encode(data);
    const std::string printed = stderrOf([&] {
      EXPECT_TRUE(decoder.write(std::string_view(stream).substr(0, stream.size() / 2)));
      EXPECT_FALSE(decoder.finish());
    });
    // With a stated size the decoder knows that output is still owed, so finish fails without a
    // message.
    EXPECT_EQ(printed, "");
  }
  {
    LZMADecoder decoder(discard);
    const std::string stream = encode(data, {.header = Header::UnknownSize});
    const std::string printed = stderrOf([&] {
      EXPECT_TRUE(decoder.write(std::string_view(stream).substr(0, stream.size() / 2)));
      EXPECT_FALSE(decoder.finish());
    });
    // With an unknown size nothing is known to be owed, so finish reports the decoding status
    // instead. The test does not fix its value for a cut at half the stream and only rules out 1.
    EXPECT_TRUE(printed.starts_with("LZMA finishing with bad status: ")) << printed;
    EXPECT_NE(printed, "LZMA finishing with bad status: 1\n");
  }
}

TEST(LZMADecoder, SinkRefusals) {
  const std::string stream = encode(makeData(200000));
  struct Case {
    const char* name;
    std::size_t refuseAtCall;  // the sink refuses its n-th call (from 1)
    std::size_t piece;
    std::string printed;
  };
  const Case cases[] = {
      // The first byte after the header yields nothing: an empty chunk.
      {"empty chunk", 1, 1,
       "LZMA node failed to pass extracted data further. Size: 0\n" + kResetLine},
      {"second full chunk", 2, 0,
       "LZMA node failed to pass extracted data further. Size: 65536\n" + kResetLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    // With refuseAtCall 2 the first call gives 1 < 2 and accepts, and the second gives 2 < 2 and
    // refuses. The count is compared afterwards to show that the sink is not called again once it
    // has refused.
    LZMADecoder decoder([&](std::string_view) { return ++calls < c.refuseAtCall; });
    bool wrote = true;
    const std::string printed = stderrOf([&] { wrote = feed(decoder, stream, c.piece); });
    EXPECT_FALSE(wrote);
    EXPECT_EQ(calls, c.refuseAtCall);
    EXPECT_EQ(printed, c.printed);
    EXPECT_FALSE(decoder.finish());
  }

  // A missing sink counts as a refusal of the first chunk, so write fails cleanly instead of
  // calling an empty function.
  LZMADecoder noSink(nullptr);
  const std::string printed = stderrOf([&] { EXPECT_FALSE(noSink.write(stream)); });
  EXPECT_EQ(printed, "LZMA node failed to pass extracted data further. Size: 65536\n" + kResetLine);
}

TEST(LZMADecoder, ResetAndFailStartANewStream) {
  // Different seeds and sizes make output left over from the wrong stream visible in the
  // comparisons.
  const std::string first = makeData(80000, 1);
  const std::string second = makeData(30000, 2);
  const std::string firstStream = encode(first);
  const std::string secondStream = encode(second, {.header = Header::UnknownSize});

  Collector collected;
  LZMADecoder decoder(collected.sink());
  // Abandoned halfway: reset, then a whole new stream.
  EXPECT_TRUE(decoder.write(std::string_view(firstStream).substr(0, firstStream.size() / 2)));
  decoder.reset();
  // reset clears the decoder only. Bytes the sink has already taken from the abandoned stream stay
  // in the collector and must be removed by hand.
  collected.out.clear();
  EXPECT_TRUE(decoder.write(secondStream));
  EXPECT_TRUE(decoder.finish());
  EXPECT_TRUE(collected.out == second);

  // After a finished stream, reset reads the next header.
  decoder.reset();
  collected.out.clear();
  EXPECT_TRUE(feed(decoder, firstStream, 1000));
  EXPECT_TRUE(decoder.finish());
  EXPECT_TRUE(collected.out == first);

  // Calling fail() from outside does the same as an internal error: it prints the reset line and
  // drops the finished stream, so the next write starts at a header without reset().
  const std::string printed = stderrOf([&] { decoder.fail(); });
  EXPECT_EQ(printed, kResetLine);
  EXPECT_FALSE(decoder.finish());
  collected.out.clear();
  EXPECT_TRUE(decoder.write(secondStream));
  EXPECT_TRUE(decoder.finish());
  EXPECT_TRUE(collected.out == second);
}

}  // namespace
