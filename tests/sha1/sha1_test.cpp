/*
 * Checks SHA-1 digests of strings, of data fed in pieces and of files. The SHA1Backend cases run
 * once for each backend, which is forced for the whole process in SetUp() and put back in
 * TearDown(); known digests and the portable code serve as the reference. The file cases go
 * through a filesystem object that counts calls and injects faults, to pin the read size, the
 * closing of handles and the reported errors. Many cases reuse one SHA1 object and so rely on
 * final() resetting it.
 */
#include "utils/SHA1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filesystem/base_filesystem.h"
#include "filesystem/posix_filesystem.h"
#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {

const std::string kEmptyDigest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Bytes 3, 10, 17 and so on. As 7 is odd, 256 successive bytes take every value once before the
// sequence repeats, so neighbouring 64-byte blocks differ and a block skipped or used twice
// changes the digest.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + 3) % 256);
  return s;
}

struct Vector {
  std::string message;
  const char* digest;
};

// These texts also become the suffixes of the test names, so they must be distinct and free of
// spaces and punctuation.
const char* backendName(SHA1::Backend backend) {
  switch (backend) {
    case SHA1::Backend::Portable:
      return "Portable";
    case SHA1::Backend::Avx2:
      return "Avx2";
    case SHA1::Backend::ShaNi:
      return "ShaNi";
  }
  return "?";
}

// Runs its tests with every whole block compressed by one backend; skipped
// where this build or the processor lacks it.
class SHA1Backend : public ::testing::TestWithParam<SHA1::Backend> {
 protected:
  void SetUp() override {
    // Asked before forcing, so that a processor without the instructions skips the test instead of
    // failing it.
    if (!SHA1::backendAvailable(GetParam())) {
      GTEST_SKIP() << "the " << backendName(GetParam()) << " backend cannot run here: "
                   << (GetParam() == SHA1::Backend::ShaNi
                           ? "the processor has no SHA extensions (sha_ni)"
                           : "the processor lacks AVX2, BMI1 or BMI2");
    }
    ASSERT_TRUE(SHA1::forceBackend(GetParam()));
    ASSERT_EQ(SHA1::backend(), GetParam());
  }
  // Runs after a skipped SetUp() as well, where it puts back what was in force anyway.
  void TearDown() override { SHA1::forceBackend(previous_); }

 private:
  // Set when the test object is constructed, which is before SetUp() forces another backend.
  const SHA1::Backend previous_ = SHA1::backend();
};

INSTANTIATE_TEST_SUITE_P(Backends, SHA1Backend,
                         ::testing::Values(SHA1::Backend::Portable, SHA1::Backend::Avx2,
                                           SHA1::Backend::ShaNi),
                         [](const auto& info) { return std::string(backendName(info.param)); });

TEST_P(SHA1Backend, StandardVectors) {
  // The million letters are exactly 15625 blocks of 64 bytes, so their padding fills a block of
  // its own.
  const std::vector<Vector> vectors = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Every byte value, the high ones included.
      {pattern(1000), "4231a8a50a10fa9758db8ec71fdef855b751048a"},
  };
  for (const auto& v : vectors)
    EXPECT_EQ(SHA1::from_string(v.message), v.digest) << v.message.size() << " bytes";
}

// From 56 bytes (length modulo 64 of 56 or more) the length needs a second
// padding block.
TEST_P(SHA1Backend, PaddingBoundaries) {
  // Padding takes one marker byte and eight length bytes: 55 + 9 = 64 just fits one block, 56 + 9
  // = 65 needs two. The same step comes again at 119 + 9 = 128 and 120 + 9 = 129.
  const std::vector<std::pair<std::size_t, const char*>> cases = {
      {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {57, "f08f24908d682555111be7ff6f004e78283d989a"},
      {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {120, "f34c1488385346a55709ba056ddd08280dd4c6d6"},
  };
  for (const auto& [n, digest] : cases)
    EXPECT_EQ(SHA1::from_string(std::string(n, 'a')), digest) << n << " bytes";
}

TEST_P(SHA1Backend, PiecewiseFeedingMatchesOnePiece) {
  const std::string message = pattern(1000);
  const std::string whole = SHA1::from_string(message);
  // One object serves all rounds; each final() has to leave it ready for the next.
  SHA1 sha;
  // Up to 130, so that pieces shorter than a block, equal to one, and longer than two all occur.
  for (std::size_t piece = 1; piece <= 130; ++piece) {
    for (std::size_t at = 0; at < message.size(); at += piece)
      sha.update(message.data() + at, std::min(piece, message.size() - at));
    EXPECT_EQ(sha.final(), whole) << "pieces of " << piece;
  }
  // Uneven pieces, empty ones among them, crossing block boundaries anywhere.
  const std::size_t uneven[] = {0, 1, 63, 0, 64, 65, 3, 127, 128, 129};
  std::size_t at = 0;
  for (std::size_t i = 0; at < message.size(); ++i) {
    // An empty piece leaves the position alone but i still advances, so the loop ends. One pass
    // through the list feeds 580 bytes; in the second pass the piece of 128 is cut to the 97 bytes
    // that remain.
    std::size_t n = std::min(uneven[i % std::size(uneven)], message.size() - at);
    sha.update(message.substr(at, n));
    at += n;
  }
  EXPECT_EQ(sha.final(), whole);
}

// Random messages of every length class fed in random pieces (empty ones,
// ragged ones, and runs of many whole blocks, odd and even counts) give the
// digest the portable code gives for the whole message.
TEST_P(SHA1Backend, AgreesWithThePortableCodeOnRandomMessagesInRandomPieces) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round can
  // be repeated. Plain remainders are used because the results of the library's distributions may
  // differ between implementations.
  std::mt19937_64 random(20261219);
  auto below = [&random](std::size_t n) { return std::size_t(random() % n); };
  for (int round = 0; round < 300; ++round) {
    const std::size_t lengthClass = below(20);
    // Of 20 classes, 14 give fewer than 300 bytes, five fewer than 20000 and one fewer than
    // 400000, which keeps 300 rounds quick.
    const std::size_t length = lengthClass < 14   ? below(300)
                               : lengthClass < 19 ? below(20000)
                                                  : below(400000);
    std::string message(length, '\0');
    for (char& c : message) c = char(random());

    // The reference digest comes first; the backend under test must be forced again before the
    // pieces are fed, or the portable code would be compared with itself.
    ASSERT_TRUE(SHA1::forceBackend(SHA1::Backend::Portable));
    const std::string expected = SHA1::from_string(message);
    ASSERT_TRUE(SHA1::forceBackend(GetParam()));

    SHA1 sha;
    for (std::size_t at = 0; at < length;) {
      const std::size_t pieceClass = below(10);
      // Six in ten pieces have 0 to 129 bytes, three in ten are 0 to 8 whole blocks, and the rest
      // have up to 69999 bytes.
      std::size_t n = pieceClass < 6 ? below(130) : pieceClass < 9 ? 64 * below(9) : below(70000);
      n = std::min(n, length - at);
      sha.update(message.data() + at, n);
      at += n;
    }
    ASSERT_EQ(sha.final(), expected) << "round " << round << ", " << length << " bytes";
  }
}

TEST(SHA1, TheFastestBackendThatCanRunIsTheDefault) {
  SHA1::Backend expected = SHA1::Backend::Portable;
  // The later test overrides the earlier one, so the order is the ranking: ShaNi before Avx2
  // before Portable.
  if (SHA1::backendAvailable(SHA1::Backend::Avx2)) expected = SHA1::Backend::Avx2;
  if (SHA1::backendAvailable(SHA1::Backend::ShaNi)) expected = SHA1::Backend::ShaNi;
  EXPECT_EQ(SHA1::defaultBackend(), expected);
  EXPECT_TRUE(SHA1::backendAvailable(SHA1::Backend::Portable));
}

TEST(SHA1, FinalResetsTheObject) {
  SHA1 sha;
  EXPECT_EQ(sha.final(), kEmptyDigest);
  EXPECT_EQ(sha.final(), kEmptyDigest);

  sha.update("abc");
  EXPECT_EQ(sha.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The first 64 bytes are compressed before final(); the empty digest afterwards shows that
  // neither the state nor the length survives.
  sha.update(std::string(65, 'a'));
  EXPECT_EQ(sha.final(), "11655326c708d70319be2610e8a57d9a5b959d3b");
  EXPECT_EQ(sha.final(), kEmptyDigest);
}

TEST(SHA1, ResetDropsWhatWasFed) {
  SHA1 sha;
  sha.update(pattern(100));
  sha.reset();
  sha.update("abc");
  EXPECT_EQ(sha.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(SHA1, BlockWordsAreBigEndian) {
  std::string bytes(64, '\0');
  bytes[0] = '\x01';
  bytes[1] = '\x02';
  bytes[2] = '\x03';
  // A high byte: where char is signed, widening it without masking would spill ones over the three
  // bytes above it.
  bytes[3] = '\xFF';
  bytes[63] = '\x80';
  std::uint32_t block[16];
  SHA1::buffer_to_block(bytes.data(), block);
  EXPECT_EQ(block[0], 0x010203FFu);
  EXPECT_EQ(block[1], 0u);
  EXPECT_EQ(block[15], 0x80u);
}

using test_support::FaultyFilesystem;
using test_support::FsOp;
using test_support::TempDir;

TEST(SHA1File, WholeFileInPiecesOf64KiB) {
  struct Case {
    std::size_t size;
    int reads;  // the last one gives no bytes
  };
  // There is one read for each full or partial piece and one more that finds the end. 65536 bytes
  // take 1 + 1 = 2 reads; 200000 bytes are three full pieces and 3392 bytes, so 4 + 1 = 5.
  const std::vector<Case> cases = {{0, 1},     {1, 2},     {56, 2},    {65535, 2},
                                   {65536, 2}, {65537, 3}, {200000, 5}};
  TempDir tmp;
  FaultyFilesystem fs;
  for (const auto& c : cases) {
    const std::string content = pattern(c.size);
    tmp.write("file", content);
    // The counter runs on across files, so each case takes the difference.
    const int readsBefore = fs.calls(FsOp::read_file);
    // Starts out set, to show that success clears an old error.
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(SHA1::from_file(fs, tmp / "file", error), SHA1::from_string(content))
        << c.size << " bytes";
    EXPECT_FALSE(error);
    EXPECT_EQ(fs.calls(FsOp::read_file) - readsBefore, c.reads) << c.size << " bytes";
  }
  EXPECT_EQ(fs.calls(FsOp::close_file), int(cases.size()));
}

TEST(SHA1File, EmptyFileGivesTheDigestOfEmptyInput) {
  TempDir tmp;
  tmp.write("empty", "");
  zelvik::filesystem::posix_filesystem fs;
  std::error_code error;
  EXPECT_EQ(SHA1::from_file(fs, tmp / "empty", error), kEmptyDigest);
  SHA1 sha;
  // Feeding no bytes still counts as success.
  EXPECT_TRUE(sha.update(fs, tmp / "empty", error));
  EXPECT_EQ(sha.final(), kEmptyDigest);
}

TEST(SHA1File, FileThatCannotBeOpenedGivesNoDigest) {
  TempDir tmp;
  tmp.write("locked", "content");
  FaultyFilesystem fs;
  // "locked" exists and fails through the injected fault, while "missing" fails because it was not
  // created.
  fs.failOn(FsOp::open_file, tmp / "locked", std::errc::permission_denied);
  struct Case {
    std::string name;
    std::errc error;
  };
  for (const Case& c : {Case{"missing", std::errc::no_such_file_or_directory},
                        Case{"locked", std::errc::permission_denied}}) {
    std::error_code error;
    EXPECT_EQ(SHA1::from_file(fs, tmp / c.name, error), std::nullopt) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // Neither open succeeded, so there is no handle to close.
  EXPECT_EQ(fs.calls(FsOp::close_file), 0);
}

// A read failing after the first piece: no digest of the part read, the
// handle is closed, and the bytes fed stay in an object fed by update.
TEST(SHA1File, ReadFailingPartWayGivesNoDigest) {
  TempDir tmp;
  const std::string content = pattern(200000);
  tmp.write("file", content);
  FaultyFilesystem fs;
  fs.failOn(FsOp::read_file, tmp / "file", std::errc::io_error, 1);

  std::error_code error;
  EXPECT_EQ(SHA1::from_file(fs, tmp / "file", error), std::nullopt);
  EXPECT_EQ(error, std::errc::io_error);
  EXPECT_EQ(fs.calls(FsOp::close_file), 1);

  fs.clearFaults();
  // Armed afresh, so that this run also gets one good read before the failure.
  fs.failOn(FsOp::read_file, tmp / "file", std::errc::io_error, 1);
  SHA1 sha;
  EXPECT_FALSE(sha.update(fs, tmp / "file", error));
  EXPECT_EQ(error, std::errc::io_error);
  // The first piece, 65536 bytes, was already fed when the second read failed.
  EXPECT_EQ(sha.final(), SHA1::from_string(content.substr(0, 65536)));
}

TEST(SHA1File, FailureToCloseIsIgnored) {
  TempDir tmp;
  tmp.write("file", "abc");
  FaultyFilesystem fs;
  // The content has been read in full by the time of closing, so the digest stands and no error is
  // reported.
  fs.failOn(FsOp::close_file, tmp / "file", std::errc::io_error);
  std::error_code error;
  EXPECT_EQ(SHA1::from_file(fs, tmp / "file", error), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_FALSE(error);
}

// A filesystem that reports failure without saying why.
class SilentlyFailingFilesystem : public zelvik::filesystem::posix_filesystem {
 public:
  // Clears the error as well, so a caller that relies on the code alone would take the failure for
  // success.
  bool read_file(zelvik::filesystem::file_handle&, std::string& out, unsigned long,
                 std::error_code& error) const override {
    out.clear();
    error.clear();
    return false;
  }
};

TEST(SHA1File, FailureIsAlwaysReportedAsAnError) {
  TempDir tmp;
  tmp.write("file", "abc");
  std::error_code error;
  EXPECT_EQ(SHA1::from_file(zelvik::filesystem::base_filesystem(), tmp / "file", error),
            std::nullopt);
  EXPECT_EQ(error, std::errc::not_supported);
  EXPECT_EQ(SHA1::from_file(SilentlyFailingFilesystem(), tmp / "file", error), std::nullopt);
  // The fake has wiped the "not supported" left from above, so an error set here was supplied by
  // the SHA1 code.
  EXPECT_TRUE(error);
}

TEST(SHA1File, ObjectGoesOnAfterAFile) {
  TempDir tmp;
  tmp.write("file", std::string(65, 'a'));
  zelvik::filesystem::posix_filesystem fs;
  std::error_code error;
  SHA1 sha;
  // These 7 bytes are still pending when the file is read, so its 65 bytes do not start on a block
  // boundary; the 72 together must hash as one message.
  sha.update("prefix ");
  ASSERT_TRUE(sha.update(fs, tmp / "file", error));
  EXPECT_EQ(sha.final(), SHA1::from_string("prefix " + std::string(65, 'a')));
  sha.update("abc");
  EXPECT_EQ(sha.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
