// Compiled with the SHA extensions and SSE4.1 enabled (see
// common/CMakeLists.txt), so nothing here may be reached without checking the
// processor first. Only intrinsics and plain types are used: an inline
// function of a library header instantiated here could be picked by the
// linker for callers elsewhere and run on a processor without them.
#include "utils/SHA1Backends.h"

#if defined(__x86_64__) && defined(__SHA__) && defined(__SSE4_1__)
#include <immintrin.h>

#include <utility>

namespace sha1_backends {
namespace {

// Four rounds (group G of 20) with the message schedule of later groups
// worked out alongside: msg holds four words each of the next four groups,
// e the running E of the group and the next one, in turn.
template <int G>
__attribute__((always_inline)) inline void fourRounds(__m128i& abcd, __m128i (&e)[2],
                                                      __m128i (&msg)[4], const unsigned char* p,
                                                      __m128i byteSwap) {
  if constexpr (G < 4) {
    msg[G] =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * G)), byteSwap);
  }
  if constexpr (G == 0) {
    e[0] = _mm_add_epi32(e[0], msg[0]);
  } else {
    e[G & 1] = _mm_sha1nexte_epu32(e[G & 1], msg[G & 3]);
  }
  e[(G + 1) & 1] = abcd;
  if constexpr (G >= 3 && G <= 18)
    msg[(G + 1) & 3] = _mm_sha1msg2_epu32(msg[(G + 1) & 3], msg[G & 3]);
  abcd = _mm_sha1rnds4_epu32(abcd, e[G & 1], G / 5);
  if constexpr (G >= 1 && G <= 16)
    msg[(G + 3) & 3] = _mm_sha1msg1_epu32(msg[(G + 3) & 3], msg[G & 3]);
  if constexpr (G >= 2 && G <= 17) msg[(G + 2) & 3] = _mm_xor_si128(msg[(G + 2) & 3], msg[G & 3]);
}

template <int... G>
__attribute__((always_inline)) inline void eightyRounds(std::integer_sequence<int, G...>,
                                                        __m128i& abcd, __m128i (&e)[2],
                                                        __m128i (&msg)[4], const unsigned char* p,
                                                        __m128i byteSwap) {
  (fourRounds<G>(abcd, e, msg, p, byteSwap), ...);
}

void compressShaNi(std::uint32_t* state, const unsigned char* p, std::size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // A in the top lane, as the round instructions want it.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e[2] = {_mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0), _mm_setzero_si128()};
  for (; blocks; --blocks, p += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e[0];
    __m128i msg[4];
    eightyRounds(std::make_integer_sequence<int, 20>(), abcd, e, msg, p, byteSwap);
    e[0] = _mm_sha1nexte_epu32(e[0], eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e[0], 3));
}

}  // namespace

CompressFunction shaNiCompressor() { return compressShaNi; }

}  // namespace sha1_backends

#else

namespace sha1_backends {

CompressFunction shaNiCompressor() { return nullptr; }

}  // namespace sha1_backends

#endif
