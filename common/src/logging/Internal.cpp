/*
 * Turns log messages into hex text that only the holder of the recipient's secret key can open.
 * The first seal call runs setUp, which derives the transmit key and keeps the public half of a
 * fresh key pair as the packet. Later calls reuse both and draw only a new nonce. One mutex covers
 * setup and sealing.
 */
#include "logging/Internal.h"

#include <sodium.h>

namespace logging {
namespace {

// Authenticated with each message but not part of the output; opening fails unless the same bytes
// are supplied.
constexpr std::string_view kAdditionalData = "Launcher";

std::string toHex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex also writes a terminating zero, so 32 bytes need 65 characters; pop_back then
  // leaves the 64 digits.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

}  // namespace

DataSealer::DataSealer(std::string recipientPublicKey)
    : recipientPublicKey_(std::move(recipientPublicKey)) {}

DataSealer::~DataSealer() { sodium_memzero(transmitKey_.data(), transmitKey_.size()); }

// Called by seal with mutex_ held. It can run again after a failure, since initialized_ is set
// only once it returns true.
bool DataSealer::setUp() {
  if (sodium_init() < 0) return false;
  std::array<unsigned char, crypto_kx_PUBLICKEYBYTES> recipient{};
  std::size_t decoded = 0;
  const char* end = nullptr;
  // With an end pointer given, sodium_hex2bin can stop at a character that is no hex digit and
  // still return 0. The decoded count catches that: 62 good digits followed by two others give 31
  // bytes, not 32.
  if (recipientPublicKey_.size() != recipient.size() * 2 ||
      sodium_hex2bin(recipient.data(), recipient.size(), recipientPublicKey_.data(),
                     recipientPublicKey_.size(), nullptr, &decoded, &end) != 0 ||
      decoded != recipient.size()) {
    return false;
  }
  std::array<unsigned char, crypto_kx_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_kx_SECRETKEYBYTES> secretKey{};
  std::array<unsigned char, crypto_kx_SESSIONKEYBYTES> receiveKey{};
  crypto_kx_keypair(publicKey.data(), secretKey.data());
  const bool ok =
      crypto_kx_client_session_keys(receiveKey.data(), transmitKey_.data(), publicKey.data(),
                                    secretKey.data(), recipient.data()) == 0;
  // Sealing needs only the transmit key, so the secret key and the receive key are wiped on
  // success and failure alike.
  sodium_memzero(secretKey.data(), secretKey.size());
  sodium_memzero(receiveKey.data(), receiveKey.size());
  if (!ok) {
    sodium_memzero(transmitKey_.data(), transmitKey_.size());
    return false;
  }
  packet_ = publicKey;
  return true;
}

std::string DataSealer::seal(std::string_view message) {
  static constexpr std::string_view kFailed = "[DATA SAVE FAILED]";
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialized_) {
    if (!setUp()) return std::string(kFailed);
    initialized_ = true;
  }
  constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  // Room for nonce, ciphertext and tag: a 10-byte message takes 24 + 10 + 16 = 50 bytes. As hex
  // that is 100 digits, after "[DATA]" and the 64 digits of the packet.
  std::string sealed(kNonceSize + message.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, kNonceSize);
  unsigned long long sealedSize = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out + kNonceSize, &sealedSize, reinterpret_cast<const unsigned char*>(message.data()),
          message.size(), reinterpret_cast<const unsigned char*>(kAdditionalData.data()),
          kAdditionalData.size(), nullptr, out, transmitKey_.data()) != 0) {
    return std::string(kFailed);
  }
  sealed.resize(kNonceSize + sealedSize);
  return "[DATA]" + toHex(packet_.data(), packet_.size()) +
         toHex(reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size());
}

}  // namespace logging
