#pragma once

#include <cstddef>
#include <cstdint>

// The compression functions behind SHA1 (internal to it): each compresses
// `blocks` whole 64-byte blocks read straight from data into the five state
// words, and all give the same state.
namespace sha1_backends {

using CompressFunction = void (*)(std::uint32_t* state, const unsigned char* data,
                                  std::size_t blocks);

// The SHA extensions' compression when this build has it (x86-64 only), else
// nullptr. The caller checks that the processor offers SHA, SSSE3 and
// SSE4.1 before calling it.
CompressFunction shaNiCompressor();

}  // namespace sha1_backends
