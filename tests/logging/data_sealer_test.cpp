/*
 * Checks how DataSealer turns a message into a text that opens with the recipient's secret key,
 * using the test's key and sealed::open to read it back. A sealer puts the same packet, within the
 * first 70 characters, in front of all its messages, while a fresh nonce makes equal messages
 * differ after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logging/Internal.h"
#include "sealed_lines.h"

namespace {

using logging::DataSealer;
using sealed::kTestPublicKey;

TEST(DataSealer, SealedMessageOpensWithTheRecipientsSecretKey) {
  DataSealer sealer(kTestPublicKey);
  for (const std::string message : {"hello", "", "line with \xc3\xa9 and \n inside"}) {
    const std::string body = sealer.seal(message);
    EXPECT_THAT(body, ::testing::MatchesRegex("\\[DATA\\][0-9a-f]{64}([0-9a-f]{2})+"));
    // The [DATA] tag takes 6 characters, the packet 64, and then come two digits for each byte of
    // nonce, message and authentication tag. For hello that is 70 + 2 * 45 = 160.
    EXPECT_EQ(body.size(), 6 + 64 + 2 * (24 + message.size() + 16));
    EXPECT_EQ(sealed::open(body), std::optional<std::string>(message));
  }
}

TEST(DataSealer, OnePacketPerSealerAndAFreshNoncePerMessage) {
  DataSealer sealer(kTestPublicKey);
  const std::string first = sealer.seal("same");
  const std::string second = sealer.seal("same");
  EXPECT_EQ(first.substr(0, 70), second.substr(0, 70));
  EXPECT_NE(first.substr(70), second.substr(70));
  EXPECT_NE(first.substr(0, 70), DataSealer(kTestPublicKey).seal("same").substr(0, 70));
}

TEST(DataSealer, TamperedBytesDoNotOpen) {
  DataSealer sealer(kTestPublicKey);
  std::string body = sealer.seal("secret");
  // The new digit must differ from the old one and still be hexadecimal, so that decryption is
  // what fails.
  body.back() = body.back() == '0' ? '1' : '0';
  EXPECT_EQ(sealed::open(body), std::nullopt);
}

TEST(DataSealer, UnusableRecipientKeyGivesSaveFailed) {
  const std::string keys[] = {
      "",
      "48963fcd2344a7d752d7c1e65aa3670a9f0f1bd2b53ab6f24efa4c88dc9d01",    // too short
      "zz963fcd2344a7d752d7c1e65aa3670a9f0f1bd2b53ab6f24efa4c88dc9d0164",  // not hexadecimal
      std::string(64, '0'),                                                // a point of small order
  };
  for (const auto& key : keys) {
    DataSealer sealer(key);
    EXPECT_EQ(sealer.seal("the message"), "[DATA SAVE FAILED]") << key;
    // The failure is not kept: the next message tries again, and fails again.
    EXPECT_EQ(sealer.seal("the message"), "[DATA SAVE FAILED]") << key;
  }
}

TEST(DataSealer, ConcurrentFirstMessagesShareOnePacket) {
  DataSealer sealer(kTestPublicKey);
  // Sized before the threads start, so each thread writes its own string and the sealer is the one
  // object they share.
  std::vector<std::string> bodies(8);
  std::vector<std::thread> threads;
  for (auto& body : bodies) threads.emplace_back([&sealer, &body] { body = sealer.seal("first"); });
  for (auto& thread : threads) thread.join();
  std::set<std::string> packets;
  for (const auto& body : bodies) {
    packets.insert(body.substr(0, 70));
    EXPECT_EQ(sealed::open(body), std::optional<std::string>("first"));
  }
  EXPECT_EQ(packets.size(), 1u);
}

}  // namespace
