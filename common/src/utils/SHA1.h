#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace zelvik::filesystem {
class base_filesystem;
class path;
}  // namespace zelvik::filesystem

// SHA-1 (FIPS 180) over bytes fed piece by piece, handed out as 40 lower-case
// hexadecimal digits. One thread at a time per object.
class SHA1 {
 public:
  // A fresh object in the initial state.
  SHA1();

  // Back to the initial state: nothing fed yet.
  void reset();
  void update(const std::string& s);
  void update(const char* data, std::size_t n);
  // Feeds the whole content of file, read through fs in 64 KiB pieces. True
  // when the file was read to its end; false with error set when it cannot be
  // opened or a read fails, in which case the bytes fed so far stay fed.
  bool update(const zelvik::filesystem::base_filesystem& fs, const zelvik::filesystem::path& file,
              std::error_code& error);
  // Completes the digest, returns its text and resets the object for the next
  // message.
  std::string final();

  // The SHA-1 text of s.
  static std::string from_string(const std::string& s);
  // The SHA-1 text of the file's whole content; empty, with error set, when
  // the file cannot be read to its end. Never a digest of part of a file.
  static std::optional<std::string> from_file(const zelvik::filesystem::base_filesystem& fs,
                                              const zelvik::filesystem::path& file,
                                              std::error_code& error);

  // 64 bytes to 16 words, each read big-endian.
  static void buffer_to_block(const char* bytes, std::uint32_t* block);
  // Compresses one block of 16 words into the state; the words are used as
  // the start of the message schedule and are overwritten.
  void transform(std::uint32_t* block);

  // The code that compresses whole blocks fed straight from the caller's
  // bytes. Every backend gives the same digests; the process uses the
  // fastest one the processor offers unless one is forced.
  enum class Backend {
    Portable,  // plain C++, any processor
    Avx2,      // two blocks' schedules at once in AVX2 lanes; x86-64 with AVX2, BMI1 and BMI2
    ShaNi,     // the SHA extensions; x86-64 with SHA, SSSE3 and SSE4.1
  };
  // Whether this build has backend and the processor can run it.
  static bool backendAvailable(Backend backend);
  // The backend the processor's features choose: ShaNi, else Avx2, else
  // Portable, whichever is first available.
  static Backend defaultBackend();
  // The backend in use.
  static Backend backend();
  // Uses backend from now on in every object (for tests and benchmarks);
  // false, and nothing changes, when it is not available. Safe while other
  // threads hash.
  static bool forceBackend(Backend backend);

 private:
  std::uint32_t digest[5];
  std::string buffer;        // fed bytes since the last whole block, fewer than 64
  std::uint64_t transforms;  // blocks compressed into digest
};
