/*
 * Decrypts a hidden log body so that tests can read back what was sealed. The body is a tag, the
 * sender's public key in hex, then a nonce and ciphertext in hex. The key exchange turns the
 * sender's key and the test pair into a session key, which opens the rest. A malformed or
 * unauthentic body gives nullopt rather than an exception.
 */
#pragma once

// The recipient side of hidden log bodies, with the test key pair whose public
// key is the build's default recipient key.

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sealed {

inline constexpr const char* kTestPublicKey =
    "48963fcd2344a7d752d7c1e65aa3670a9f0f1bd2b53ab6f24efa4c88dc9d0164";
inline constexpr const char* kTestSecretKey =
    "b2ea7f3bc5fdc447e20d6bd2145a33278e528bf65cbf35b5d4a7ca2539fe2000";

// Succeeds only when hex fills out exactly: 32 bytes need 64 digits, and a shorter, longer or
// non-hex text is refused.
inline bool fromHex(std::string_view hex, unsigned char* out, std::size_t size) {
  std::size_t written = 0;
  return hex.size() == size * 2 &&
         sodium_hex2bin(out, size, hex.data(), hex.size(), nullptr, &written, nullptr) == 0 &&
         written == size;
}

// Opens a "[DATA]" body (the line from "[DATA]" on); nothing when it does not open.
inline std::optional<std::string> open(std::string_view body) {
  constexpr std::string_view kTag = "[DATA]";
  constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0 || body.substr(0, kTag.size()) != kTag) return std::nullopt;
  body.remove_prefix(kTag.size());
  // 64 digits hold the 32-byte sender key. What follows must be whole bytes, hence an even number
  // of digits.
  if (body.size() < 64 || (body.size() - 64) % 2 != 0) return std::nullopt;

  std::array<unsigned char, crypto_kx_PUBLICKEYBYTES> packet{}, publicKey{};
  std::array<unsigned char, crypto_kx_SECRETKEYBYTES> secretKey{};
  std::array<unsigned char, crypto_kx_SESSIONKEYBYTES> receiveKey{}, transmitKey{};
  // The recipient takes the server side of the exchange, so its receive key equals the key with
  // which a client-side sender transmits.
  if (!fromHex(body.substr(0, 64), packet.data(), packet.size()) ||
      !fromHex(kTestPublicKey, publicKey.data(), publicKey.size()) ||
      !fromHex(kTestSecretKey, secretKey.data(), secretKey.size()) ||
      crypto_kx_server_session_keys(receiveKey.data(), transmitKey.data(), publicKey.data(),
                                    secretKey.data(), packet.data()) != 0) {
    return std::nullopt;
  }
  const std::string_view sealedHex = body.substr(64);
  std::string sealedBytes(sealedHex.size() / 2, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(sealedBytes.data());
  // The size check must come before the subtraction below, which would wrap around for short
  // input. With a 24-byte nonce and a 16-byte tag, 45 bytes leave a message of 5.
  if (!fromHex(sealedHex, bytes, sealedBytes.size()) || sealedBytes.size() < kNonceSize + kTagSize)
    return std::nullopt;

  std::string message(sealedBytes.size() - kNonceSize - kTagSize, '\0');
  unsigned long long size = 0;
  // Authenticated but not encrypted: decryption fails unless the sender used these same bytes.
  constexpr std::string_view kAdditional = "Launcher";
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(message.data()), &size, nullptr, bytes + kNonceSize,
          sealedBytes.size() - kNonceSize,
          reinterpret_cast<const unsigned char*>(kAdditional.data()), kAdditional.size(), bytes,
          receiveKey.data()) != 0) {
    return std::nullopt;
  }
  message.resize(size);
  return message;
}

}  // namespace sealed
