/*
 * Checks how long a presence answer is kept and where a new one comes from. The clock is a number
 * that the tests advance, so no real time passes. A test either sets the presence directly or
 * installs a fake platform whose interfaces decide it; the cache passed to each call holds the
 * last answer.
 */
#include "net/NetworkPresence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/FakePlatform.h"

namespace {

using namespace std::chrono_literals;
using zelvik::net::checkNetworkPresence;
using zelvik::net::makeNetworkPresenceCache;
namespace presence = zelvik::net::testing;

// Puts the presence and its clock back to the platform's after each test.
class NetworkPresence : public ::testing::Test {
 protected:
  void SetUp() override {
    presence::setNetworkPresenceClock([this] { return now.load(); });
  }
  void TearDown() override {
    presence::setNetworkPresence(std::nullopt);
    presence::setNetworkPresenceClock(nullptr);
  }
  std::atomic<std::chrono::steady_clock::time_point> now{
      std::chrono::steady_clock::time_point(500s)};
};

TEST_F(NetworkPresence, SetPresenceIsCachedForThirtySeconds) {
  auto cache = makeNetworkPresenceCache();
  presence::setNetworkPresence(false);
  EXPECT_FALSE(checkNetworkPresence(cache));
  presence::setNetworkPresence(true);
  // The cached answer holds at 10 s and still at exactly 30 s; at 31 s the presence is asked for
  // again.
  now = now.load() + 10s;
  EXPECT_FALSE(checkNetworkPresence(cache));
  now = now.load() + 20s;
  EXPECT_FALSE(checkNetworkPresence(cache));
  now = now.load() + 1s;
  EXPECT_TRUE(checkNetworkPresence(cache));

  // A fresh cache asks at once.
  presence::setNetworkPresence(false);
  auto other = makeNetworkPresenceCache();
  // The two caches now disagree, so each keeps its own answer and time.
  EXPECT_FALSE(checkNetworkPresence(other));
  EXPECT_TRUE(checkNetworkPresence(cache));
}

TEST_F(NetworkPresence, WithoutOverrideThePlatformAnswers) {
  fake::FakePlatform platform;
  zelvik::platform::ScopedOperations installed(platform);
  // A loopback interface that is up and running is not enough for presence.
  platform.interfaces =
      std::vector<fake::InterfaceAddress>{{true, IFF_UP | IFF_RUNNING | IFF_LOOPBACK, AF_INET}};
  auto cache = makeNetworkPresenceCache();
  EXPECT_FALSE(checkNetworkPresence(cache));

  platform.interfaces = std::vector<fake::InterfaceAddress>{{true, IFF_UP | IFF_RUNNING, AF_INET6}};
  EXPECT_FALSE(checkNetworkPresence(cache));  // still the cached answer
  now = now.load() + 31s;
  EXPECT_TRUE(checkNetworkPresence(cache));

  // An interface list that can't be read counts as no presence.
  platform.interfaces = std::nullopt;
  now = now.load() + 31s;
  EXPECT_FALSE(checkNetworkPresence(cache));
}

}  // namespace
