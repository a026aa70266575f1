#pragma once

// Process-wide state of the log system, for the logging units and for tests
// that need to return the log to its start-up state.

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LogSystem.h"

namespace logging {

// Lines logged while the buffering handler is installed, oldest first; only
// touched with bufferMutex held.
extern std::vector<std::string> logBuffer;
extern std::mutex bufferMutex;

// The file sink of the last open(); empty until then.
extern LogHandler defaultLogHandler;

// True until a sink other than the buffering handler has been installed.
extern std::atomic<bool> isDefault;

// False once the global handle has been destroyed.
extern std::atomic<bool> isAlive;

// Keeps every line in logBuffer.
struct BufferingHandler {
  void operator()(std::string_view line) const;
};

// The build's recipient public key of hidden log bodies (64 hex digits).
const char* recipientPublicKey();

// Seals hidden log messages for one recipient. Once per sealer (retried
// after a failure), an ephemeral X25519 key pair is made and session keys are
// derived toward the recipient's public key (libsodium crypto_kx, this side
// the client); the 32-byte packet is the ephemeral public key. Each message
// is sealed with XChaCha20-Poly1305 (IETF), additional data "Launcher", under
// the client's transmit key: sealed = 24-byte random nonce || ciphertext ||
// 16-byte tag. The recipient opens it with crypto_kx_server_session_keys and
// its receive key. Thread-safe.
class DataSealer {
 public:
  // recipientPublicKey: 64 hexadecimal digits.
  explicit DataSealer(std::string recipientPublicKey);
  ~DataSealer();
  DataSealer(const DataSealer&) = delete;
  DataSealer& operator=(const DataSealer&) = delete;

  // "[DATA]" + hex(packet) + hex(sealed message), lowercase; or
  // "[DATA SAVE FAILED]" when the key exchange fails (retried next call).
  std::string seal(std::string_view message);

 private:
  bool setUp();

  std::mutex mutex_;
  std::string recipientPublicKey_;
  bool initialized_ = false;
  std::array<unsigned char, 32> transmitKey_{};
  std::array<unsigned char, 32> packet_{};
};

}  // namespace logging
