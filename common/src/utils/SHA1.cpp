/*
 * Computes SHA-1 digests of bytes fed in pieces of any size. update first tops up the partial
 * block left in buffer, then hands whole blocks to the selected compressor straight from the input
 * and keeps the tail; final pads that tail, adds the message length and writes the state as hex.
 * The compressor is chosen on first use and held in one process-wide atomic pointer, whereas
 * blocks gathered in buffer go through the portable compress. Both work on the same five state
 * words, so one message may mix them.
 */
#include "utils/SHA1.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "filesystem/base_filesystem.h"
#include "utils/SHA1Backends.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The code under this macro needs the target attribute, cpuid.h and the __builtin_cpu functions;
// without it only the portable backend is available.
#define ZELVIK_SHA1_AVX2 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kInitialDigest[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                             0xC3D2E1F0};
constexpr std::size_t kBlockBytes = 64;
constexpr unsigned long kFilePiece = 65536;

// n must lie between 1 and 31, since a shift by 32 is undefined; the rounds use 1, 5 and 30.
inline std::uint32_t rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads byte by byte, so neither the alignment of p nor the host's byte order matters: 61 62 63 80
// gives 0x61626380.
inline std::uint32_t loadBe32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

// The schedule is kept as a rolling window of 16 words; every round is spelt
// out so that the five state words live in registers and never rotate places.
#define SHA1_W(i) \
  (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Rounds 0 to 15 take the message words as loaded.
#define SHA1_R0(v, x, y, z, u, i) \
  u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999 + rol(v, 5), x = rol(x, 30);
// Same function as SHA1_R0, but the word is first derived in place: round 16 overwrites w[0] with
// rol(w[13] ^ w[8] ^ w[2] ^ w[0], 1). Rounds must therefore run in order and once each.
#define SHA1_R1(v, x, y, z, u, i) \
  u += ((x & (y ^ z)) ^ z) + SHA1_W(i) + 0x5A827999 + rol(v, 5), x = rol(x, 30);
#define SHA1_R2(v, x, y, z, u, i) \
  u += (x ^ y ^ z) + SHA1_W(i) + 0x6ED9EBA1 + rol(v, 5), x = rol(x, 30);
#define SHA1_R3(v, x, y, z, u, i) \
  u += (((x | y) & z) | (x & y)) + SHA1_W(i) + 0x8F1BBCDC + rol(v, 5), x = rol(x, 30);
#define SHA1_R4(v, x, y, z, u, i) \
  u += (x ^ y ^ z) + SHA1_W(i) + 0xCA62C1D6 + rol(v, 5), x = rol(x, 30);

// Each round shifts the roles of the variables by one instead of moving their values. After five
// rounds every variable is back in its first role, so groups can follow one another directly.
#define SHA1_FIVE(R, i)     \
  R(a, b, c, d, e, (i) + 0) \
  R(e, a, b, c, d, (i) + 1) \
  R(d, e, a, b, c, (i) + 2) \
  R(c, d, e, a, b, (i) + 3) \
  R(b, c, d, e, a, (i) + 4)

// Adds the result of the 80 rounds to the state it started from, and leaves w holding the last 16
// schedule words instead of the message.
inline void compress(std::uint32_t* state, std::uint32_t* w) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // Rounds 15 to 19 are written singly because the switch from loaded to derived words, at round
  // 16, falls inside a group of five.
  SHA1_FIVE(SHA1_R0, 0)
  SHA1_FIVE(SHA1_R0, 5)
  SHA1_FIVE(SHA1_R0, 10)
  SHA1_R0(a, b, c, d, e, 15)
  SHA1_R1(e, a, b, c, d, 16)
  SHA1_R1(d, e, a, b, c, 17)
  SHA1_R1(c, d, e, a, b, 18)
  SHA1_R1(b, c, d, e, a, 19)
  SHA1_FIVE(SHA1_R2, 20)
  SHA1_FIVE(SHA1_R2, 25)
  SHA1_FIVE(SHA1_R2, 30)
  SHA1_FIVE(SHA1_R2, 35)
  SHA1_FIVE(SHA1_R3, 40)
  SHA1_FIVE(SHA1_R3, 45)
  SHA1_FIVE(SHA1_R3, 50)
  SHA1_FIVE(SHA1_R3, 55)
  SHA1_FIVE(SHA1_R4, 60)
  SHA1_FIVE(SHA1_R4, 65)
  SHA1_FIVE(SHA1_R4, 70)
  SHA1_FIVE(SHA1_R4, 75)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// Whole blocks straight from the caller's bytes.
void compressPortable(std::uint32_t* state, const unsigned char* p, std::size_t blocks) {
  for (; blocks; --blocks, p += kBlockBytes) {
    // A copy per block, because compress overwrites its words and the input is const.
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = loadBe32(p + 4 * i);
    compress(state, w);
  }
}

#ifdef ZELVIK_SHA1_AVX2
// Two blocks at a time: their message schedules (plus round constants) are
// computed together in 256-bit lanes, block A's four words of each step in
// the low half and block B's in the high half. The schedule of the next pair
// is worked out between the rounds of the current one, so that the vector
// units run while the scalar rounds wait on their dependency chain.
#define SHA1_WK(i) cur[((i) >> 2) * 8 + half + ((i)&3)]
// SHA1_WK already includes the round constant. It finds round 22 of block B (half 4) at 5 * 8 + 4
// + 2 = 46. The terms z & ~x and x & y never share a set bit, so adding them separately equals
// adding their combination.
#define SHA1_V0(v, x, y, z, u, i) \
  u += SHA1_WK(i), u += z & ~x, u += x & y, u += rol(v, 5), x = rol(x, 30);
#define SHA1_V2(v, x, y, z, u, i) u += SHA1_WK(i), u += x ^ y ^ z, u += rol(v, 5), x = rol(x, 30);
// The majority of x, y and z, again split into two terms without common bits so that they can be
// added one by one.
#define SHA1_V3(v, x, y, z, u, i) \
  u += SHA1_WK(i), u += x & y, u += z & (x ^ y), u += rol(v, 5), x = rol(x, 30);
// Loads words 4s to 4s+3 of both blocks, for s from 0 to 3; block B starts 64 bytes after block A.
#define SHA1_LOAD(s)                                                                        \
  {                                                                                         \
    __m256i x = _mm256_setr_m128i(_mm_loadu_si128((const __m128i*)(next + 16 * (s))),       \
                                  _mm_loadu_si128((const __m128i*)(next + 64 + 16 * (s)))); \
    w[s] = _mm256_shuffle_epi8(x, swap);                                                    \
    _mm256_store_si256((__m256i*)(nxt + 8 * (s)), _mm256_add_epi32(w[s], k0));              \
  }
// W[t..t+3] = rol1(W[t-3..t] ^ W[t-8..] ^ W[t-14..] ^ W[t-16..]) with W[t]
// still unknown in the first term: its share of the last lane is added after.
#define SHA1_STEP(s, k)                                                                          \
  {                                                                                              \
    __m256i w0 = w[(s)&3], w1 = w[((s) + 1) & 3], w2 = w[((s) + 2) & 3], w3 = w[((s) + 3) & 3];  \
    __m256i x = _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_si256(w3, 4), w2),                 \
                                 _mm256_xor_si256(_mm256_alignr_epi8(w1, w0, 8), w0));           \
    __m256i r = _mm256_or_si256(_mm256_slli_epi32(x, 1), _mm256_srli_epi32(x, 31));              \
    __m256i f = _mm256_slli_si256(r, 12);                                                        \
    r = _mm256_xor_si256(r, _mm256_or_si256(_mm256_slli_epi32(f, 1), _mm256_srli_epi32(f, 31))); \
    _mm256_store_si256((__m256i*)(nxt + 8 * (s)), _mm256_add_epi32(r, k));                       \
    w[(s)&3] = r;                                                                                \
  }

// The attribute allows these instructions in this function alone, so it may be called only after
// compressorFor has checked the processor for them.
__attribute__((target("avx2,bmi,bmi2"))) void compressAvx2(std::uint32_t* state,
                                                           const unsigned char* p,
                                                           std::size_t blocks) {
  // Reverses the bytes of each 32-bit word. The pattern appears twice because the shuffle works
  // within each 128-bit half separately.
  const __m256i swap = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13,
                                       14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  // One constant per 20 rounds, which is five steps of four rounds: k0 serves steps 0 to 4, k1 5
  // to 9, k2 10 to 14 and k3 15 to 19.
  const __m256i k0 = _mm256_set1_epi32(0x5A827999), k1 = _mm256_set1_epi32(0x6ED9EBA1),
                k2 = _mm256_set1_epi32(int(0x8F1BBCDC)), k3 = _mm256_set1_epi32(int(0xCA62C1D6));
  std::size_t pairs = blocks / 2;
  if (pairs) {
    // Each array holds 80 words for each of two blocks. The rounds read one while the next pair's
    // schedule fills the other; the aligned stores need the 32-byte alignment.
    alignas(32) std::uint32_t wk[2][160];
    std::uint32_t* cur = wk[1];
    std::uint32_t* nxt = wk[0];
    // The last 16 schedule words of both blocks, so loads and steps must run in ascending order, 0
    // to 19, wherever they stand between the rounds.
    __m256i w[4];
    const unsigned char* next = p;
    // The rounds are laid out by hand, two blocks interleaved.
    // clang-format off
    SHA1_LOAD(0) SHA1_LOAD(1) SHA1_LOAD(2) SHA1_LOAD(3)
    SHA1_STEP(4, k0) SHA1_STEP(5, k1) SHA1_STEP(6, k1) SHA1_STEP(7, k1) SHA1_STEP(8, k1) SHA1_STEP(9, k1)
    SHA1_STEP(10, k2) SHA1_STEP(11, k2) SHA1_STEP(12, k2) SHA1_STEP(13, k2) SHA1_STEP(14, k2)
    SHA1_STEP(15, k3) SHA1_STEP(16, k3) SHA1_STEP(17, k3) SHA1_STEP(18, k3) SHA1_STEP(19, k3)
    for (; pairs; --pairs, p += 2 * kBlockBytes) {
      // The schedule just finished, for the first pair the one made above, becomes the one the
      // rounds read.
      std::swap(cur, nxt);
      // The last pair has no successor: its own schedule is made again and
      // never used, so that no byte past the input is read.
      next = pairs > 1 ? p + 2 * kBlockBytes : p;
      std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
      {
        // Read by SHA1_WK: 0 selects block A's words, and 4 further down selects block B's.
        constexpr int half = 0;
        SHA1_FIVE(SHA1_V0, 0) SHA1_LOAD(0) SHA1_FIVE(SHA1_V0, 5) SHA1_LOAD(1)
        SHA1_FIVE(SHA1_V0, 10) SHA1_LOAD(2) SHA1_FIVE(SHA1_V0, 15) SHA1_LOAD(3)
        SHA1_FIVE(SHA1_V2, 20) SHA1_STEP(4, k0) SHA1_FIVE(SHA1_V2, 25) SHA1_STEP(5, k1)
        SHA1_FIVE(SHA1_V2, 30) SHA1_STEP(6, k1) SHA1_FIVE(SHA1_V2, 35) SHA1_STEP(7, k1)
        SHA1_FIVE(SHA1_V3, 40) SHA1_STEP(8, k1) SHA1_FIVE(SHA1_V3, 45) SHA1_STEP(9, k1)
        SHA1_FIVE(SHA1_V3, 50) SHA1_STEP(10, k2) SHA1_FIVE(SHA1_V3, 55) SHA1_STEP(11, k2)
        SHA1_FIVE(SHA1_V2, 60) SHA1_STEP(12, k2) SHA1_FIVE(SHA1_V2, 65) SHA1_STEP(13, k2)
        SHA1_FIVE(SHA1_V2, 70) SHA1_STEP(14, k2) SHA1_FIVE(SHA1_V2, 75) SHA1_STEP(15, k3)
      }
      // Block B starts from the state block A leaves, so only the schedules run in parallel, not
      // the rounds.
      a = state[0] += a, b = state[1] += b, c = state[2] += c, d = state[3] += d, e = state[4] += e;
      {
        constexpr int half = 4;
        SHA1_FIVE(SHA1_V0, 0) SHA1_FIVE(SHA1_V0, 5) SHA1_STEP(16, k3)
        SHA1_FIVE(SHA1_V0, 10) SHA1_FIVE(SHA1_V0, 15) SHA1_STEP(17, k3)
        SHA1_FIVE(SHA1_V2, 20) SHA1_FIVE(SHA1_V2, 25) SHA1_STEP(18, k3)
        SHA1_FIVE(SHA1_V2, 30) SHA1_FIVE(SHA1_V2, 35) SHA1_STEP(19, k3)
        SHA1_FIVE(SHA1_V3, 40) SHA1_FIVE(SHA1_V3, 45) SHA1_FIVE(SHA1_V3, 50) SHA1_FIVE(SHA1_V3, 55)
        SHA1_FIVE(SHA1_V2, 60) SHA1_FIVE(SHA1_V2, 65) SHA1_FIVE(SHA1_V2, 70) SHA1_FIVE(SHA1_V2, 75)
      }
      state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
      // clang-format on
    }
  }
  // p now stands past all pairs: with 5 blocks, two pairs are done and the fifth is compressed
  // here.
  if (blocks & 1) compressPortable(state, p, 1);
}

#undef SHA1_STEP
#undef SHA1_LOAD
#undef SHA1_V3
#undef SHA1_V2
#undef SHA1_V0
#undef SHA1_WK
#endif

using sha1_backends::CompressFunction;

#ifdef ZELVIK_SHA1_AVX2
// Leaf 7 of CPUID: EBX bit 29 is SHA. Leaf 1: ECX bit 9 is SSSE3, bit 19 SSE4.1.
bool processorHasShaExtensions() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  // A zero result means the processor does not offer this leaf.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Taken out now, because the next query overwrites the same four variables.
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}
#endif

// nullptr when the build or the processor lacks the backend.
CompressFunction compressorFor(SHA1::Backend backend) {
  switch (backend) {
    case SHA1::Backend::Portable:
      return compressPortable;
    case SHA1::Backend::Avx2:
#ifdef ZELVIK_SHA1_AVX2
      // Hashing may happen during static initialisation, before the data behind
      // __builtin_cpu_supports is otherwise sure to be set up.
      __builtin_cpu_init();
      if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
          __builtin_cpu_supports("bmi2"))
        return compressAvx2;
#endif
      return nullptr;
    case SHA1::Backend::ShaNi:
#ifdef ZELVIK_SHA1_AVX2
      if (processorHasShaExtensions()) return sha1_backends::shaNiCompressor();
#endif
      return nullptr;
  }
  return nullptr;
}

// In order of preference. Portable is available everywhere and stands last, so a scan for an
// available backend always ends with one.
constexpr SHA1::Backend kPreference[] = {SHA1::Backend::ShaNi, SHA1::Backend::Avx2,
                                         SHA1::Backend::Portable};

// Null until first use, so that hashing during static initialisation works.
constinit std::atomic<CompressFunction> chosenCompressor{nullptr};

// Relaxed order is enough: the pointer leads to code, not to data another thread must have
// finished writing, and threads racing on first use work out the same default.
CompressFunction compressor() {
  CompressFunction chosen = chosenCompressor.load(std::memory_order_relaxed);
  if (chosen == nullptr) {
    chosen = compressorFor(SHA1::defaultBackend());
    chosenCompressor.store(chosen, std::memory_order_relaxed);
  }
  return chosen;
}

void compressBlocks(std::uint32_t* state, const char* data, std::size_t blocks) {
  compressor()(state, reinterpret_cast<const unsigned char*>(data), blocks);
}

#undef SHA1_FIVE
#undef SHA1_R4
#undef SHA1_R3
#undef SHA1_R2
#undef SHA1_R1
#undef SHA1_R0
#undef SHA1_W

}  // namespace

SHA1::SHA1() { reset(); }

void SHA1::reset() {
  std::memcpy(digest, kInitialDigest, sizeof digest);
  buffer.clear();
  transforms = 0;
}

void SHA1::update(const std::string& s) { update(s.data(), s.size()); }

// With 10 bytes buffered and 150 fed, 54 complete the first block, 64 are compressed in place and
// 32 stay in buffer.
void SHA1::update(const char* data, std::size_t n) {
  if (!buffer.empty()) {
    std::size_t take = std::min(kBlockBytes - buffer.size(), n);
    buffer.append(data, take);
    data += take;
    n -= take;
    // Still short of a block, so all the input has been taken.
    if (buffer.size() < kBlockBytes) return;
    std::uint32_t block[16];
    buffer_to_block(buffer.data(), block);
    transform(block);
    buffer.clear();
  }
  // Whole blocks straight from the caller's bytes.
  if (const std::size_t blocks = n / kBlockBytes) {
    compressBlocks(digest, data, blocks);
    // transform counts its own block, but compressBlocks knows nothing of the object, so its
    // blocks are counted here.
    transforms += blocks;
    data += blocks * kBlockBytes;
    n -= blocks * kBlockBytes;
  }
  // buffer is empty at this point and n is below 64, which keeps the limit final relies on.
  buffer.append(data, n);
}

std::string SHA1::final() {
  // Must be taken before the padding goes into buffer, as only message bytes count: "abc" gives
  // 24.
  const std::uint64_t bits = (transforms * kBlockBytes + buffer.size()) * 8;
  buffer.push_back('\x80');
  const std::size_t padded = buffer.size();
  buffer.resize(kBlockBytes, '\0');
  std::uint32_t block[16];
  buffer_to_block(buffer.data(), block);
  // The length fills the last 8 bytes, leaving 56 for the tail and its 0x80 byte. A 55-byte tail
  // just fits; a 56-byte one needs a second block.
  if (padded > 56) {
    // No room left for the length: it goes into a block of its own.
    transform(block);
    // transform left schedule words in block; the padding needs zeros in words 0 to 13, and the
    // next two lines set the rest.
    std::memset(block, 0, 14 * sizeof block[0]);
  }
  block[14] = std::uint32_t(bits >> 32);
  block[15] = std::uint32_t(bits);
  transform(block);

  // Highest four bits first, so 0x67452301 is written as "67452301".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(40, '0');
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 8; ++j) text[i * 8 + j] = kHex[(digest[i] >> (28 - 4 * j)) & 0xF];
  reset();
  return text;
}

std::string SHA1::from_string(const std::string& s) {
  SHA1 sha;
  sha.update(s);
  return sha.final();
}

bool SHA1::update(const zelvik::filesystem::base_filesystem& fs,
                  const zelvik::filesystem::path& file, std::error_code& error) {
  error = std::error_code(0, std::system_category());
  zelvik::filesystem::file_handle handle = fs.open_file(file, "rb", error);
  if (!handle) {
    if (!error)
      error = std::make_error_code(std::errc::io_error);  // a failure is never reported as success
    return false;
  }
  // Set only when a read succeeds with an empty piece, which marks the end of the file; a failed
  // read leaves the loop with it still false.
  bool complete = false;
  std::string piece;
  while (fs.read_file(handle, piece, kFilePiece, error)) {
    if (piece.empty()) {
      complete = true;
      break;
    }
    update(piece.data(), piece.size());
  }
  if (!complete && !error) error = std::make_error_code(std::errc::io_error);
  // Kept apart so that the outcome of closing cannot overwrite the error of a failed read.
  std::error_code closing;
  fs.close_file(handle, closing);
  return complete;
}

std::optional<std::string> SHA1::from_file(const zelvik::filesystem::base_filesystem& fs,
                                           const zelvik::filesystem::path& file,
                                           std::error_code& error) {
  // A local object, so the bytes fed before a failed read are dropped with it.
  SHA1 sha;
  if (!sha.update(fs, file, error)) return std::nullopt;
  return sha.final();
}

void SHA1::buffer_to_block(const char* bytes, std::uint32_t* block) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (int i = 0; i < 16; ++i) block[i] = loadBe32(p + 4 * i);
}

// Always the portable code, whichever backend is selected.
void SHA1::transform(std::uint32_t* block) {
  compress(digest, block);
  ++transforms;
}

bool SHA1::backendAvailable(Backend backend) { return compressorFor(backend) != nullptr; }

SHA1::Backend SHA1::defaultBackend() {
  for (const Backend backend : kPreference)
    if (backendAvailable(backend)) return backend;
  return Backend::Portable;
}

// Recognises the backend by its function pointer, and settles the default choice if nothing has
// been hashed or forced yet.
SHA1::Backend SHA1::backend() {
  const CompressFunction current = compressor();
  for (const Backend backend : kPreference)
    if (compressorFor(backend) == current) return backend;
  return Backend::Portable;
}

// The pointer is read anew for each run of whole blocks, so a message already begun goes on with
// the new backend.
bool SHA1::forceBackend(Backend backend) {
  const CompressFunction wanted = compressorFor(backend);
  if (wanted == nullptr) return false;
  chosenCompressor.store(wanted, std::memory_order_relaxed);
  return true;
}
