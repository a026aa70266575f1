// HTTPS through the queue: a server certified by a test CA that the queue
// trusts through its test seam, an untrusted one, and public-key pinning.

#include <gtest/gtest.h>

#include "net/netqueue_fixture.h"
#include "support/HttpTestServer.h"
#include "support/TestCa.h"

namespace netqueue_test {
namespace {

using test_support::HttpTestServer;
using test_support::TestCa;

// Sends HTTPS requests to servers shared by the whole suite: one certified by the CA the queue is
// told to trust, one by another CA, and one speaking plain HTTP. SetUp installs the trusted CA
// before each test and TearDown removes it. Besides the request's status, several tests use
// receivedCount to see whether anything reached the server. The servers keep their records from
// test to test, so every request needs a path of its own.
class NetQueueTlsTest : public NetQueueTest {
 protected:
  static void SetUpTestSuite() {
    // This static function hides the base class's one, so GoogleTest would not run that set-up
    // unless it is called here.
    NetQueueTest::SetUpTestSuite();
    trusted_ = new TestCa("Trusted Test CA");
    untrusted_ = new TestCa("Untrusted Test CA");
    // The servers below read the certificate and key files of these CAs, so both must be usable
    // first. On failure the function returns and the server pointers stay null.
    ASSERT_TRUE(trusted_->ok() && untrusted_->ok());
    tls_ = new HttpTestServer(
        HttpTestServer::Tls{trusted_->serverCertFile(), trusted_->serverKeyFile()});
    strangerTls_ = new HttpTestServer(
        HttpTestServer::Tls{untrusted_->serverCertFile(), untrusted_->serverKeyFile()});
    plain_ = new HttpTestServer();
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the servers go before the CAs whose files they were given.
    // Deleting a null pointer is harmless if the set-up stopped early.
    delete plain_;
    delete strangerTls_;
    delete tls_;
    delete untrusted_;
    delete trusted_;
  }

  void SetUp() override {
    NetQueueTest::SetUp();
    zelvik::net::testing::setTrustedCaFile(trusted_->caFile());
  }
  void TearDown() override {
    // The trusted CA is not tied to one queue, so without this it would carry over into later
    // tests.
    zelvik::net::testing::setTrustedCaFile("");
    NetQueueTest::TearDown();
  }

  static size_t receivedCount(HttpTestServer& server, const std::string& path) {
    return server.requests(path).size();
  }

  static void run(NetQueue& queue, const Queued& q) {
    queue.queue_action(q.request);
    // A failed ASSERT leaves only this helper, not the calling test, whose later checks still run.
    ASSERT_TRUE(q.wait()) << q.request->url;
  }

  static TestCa* trusted_;
  static TestCa* untrusted_;
  static HttpTestServer* tls_;
  static HttpTestServer* strangerTls_;
  static HttpTestServer* plain_;
};

TestCa* NetQueueTlsTest::trusted_ = nullptr;
TestCa* NetQueueTlsTest::untrusted_ = nullptr;
HttpTestServer* NetQueueTlsTest::tls_ = nullptr;
HttpTestServer* NetQueueTlsTest::strangerTls_ = nullptr;
HttpTestServer* NetQueueTlsTest::plain_ = nullptr;

TEST_F(NetQueueTlsTest, TrustedPeerSucceedsAndAnUntrustedOneFails) {
  NetQueue queue;
  auto good = makeRequest(tls_->url("/echo/trusted"));
  auto stranger = makeRequest(strangerTls_->url("/echo/stranger"));
  run(queue, good);
  run(queue, stranger);
  EXPECT_EQ(good.request->status, NetRequestStatus::Succeeded);
  EXPECT_EQ(receivedCount(*tls_, "/echo/trusted"), 1u);
  EXPECT_EQ(stranger.request->status, NetRequestStatus::Failed);
  // Zero because the handshake fails before any HTTP request is sent.
  EXPECT_EQ(receivedCount(*strangerTls_, "/echo/stranger"), 0u);
  // 60 is CURLE_PEER_FAILED_VERIFICATION, which shows that the certificate check caused the
  // failure and not, say, a refused connection.
  EXPECT_TRUE(logged("\" (60) : " + stranger.request->url)) << "certificate verification stays on";
}

TEST_F(NetQueueTlsTest, HandshakeWithAPlainHttpServerFailsToConnectToSsl) {
  NetQueue queue;
  // An https URL with the plain server's port: the client's handshake gets an answer that is not
  // TLS.
  auto q = makeRequest("https://" + plain_->hostAndPort() + "/echo/not-tls", {}, false);
  run(queue, q);
  EXPECT_EQ(q.request->status, NetRequestStatus::Failed);
  EXPECT_TRUE(logged("NetQueue: Action " + q.request->url +
                     " failed to connect to SSL. Inner error: " + q.request->error));
}

TEST_F(NetQueueTlsTest, PinnedKeysMustMatch) {
  NetQueue queue;
  auto pinned = makeRequest(tls_->url("/echo/pinned"));
  // The matching pin stands second, so one match anywhere in the list has to be enough.
  pinned.request->pinnedPublicKeys = {untrusted_->serverKeyPin(), trusted_->serverKeyPin()};
  auto wrong = makeRequest(tls_->url("/echo/wrong-pin"));
  // The certificate itself is trusted here, so only the pin can make this request fail.
  wrong.request->pinnedPublicKeys = {untrusted_->serverKeyPin()};
  run(queue, pinned);
  run(queue, wrong);
  EXPECT_EQ(pinned.request->status, NetRequestStatus::Succeeded);
  EXPECT_EQ(receivedCount(*tls_, "/echo/pinned"), 1u);
  EXPECT_EQ(wrong.request->status, NetRequestStatus::Failed);
  EXPECT_EQ(receivedCount(*tls_, "/echo/wrong-pin"), 0u);
  // 90 is CURLE_SSL_PINNEDPUBKEYNOTMATCH.
  EXPECT_TRUE(logged("\" (90) : " + wrong.request->url));
}

TEST_F(NetQueueTlsTest, PinnedRequestNeverGoesOverPlainHttp) {
  NetQueue queue;
  // The first hop is HTTPS with a matching pin, so only the redirect to plain HTTP is left to
  // fail.
  auto redirected = makeRequest(tls_->url("/redirect?to=" + plain_->url("/echo/downgraded")));
  redirected.request->pinnedPublicKeys = {trusted_->serverKeyPin()};
  auto plainUrl = makeRequest(plain_->url("/echo/plain-pinned"));
  plainUrl.request->pinnedPublicKeys = {trusted_->serverKeyPin()};
  // The control case: the same kind of redirect without pins arrives, so the failure above is not
  // due to the redirect itself.
  auto unpinned = makeRequest(tls_->url("/redirect?to=" + plain_->url("/echo/unpinned-downgrade")));
  run(queue, redirected);
  run(queue, plainUrl);
  run(queue, unpinned);
  EXPECT_EQ(redirected.request->status, NetRequestStatus::Failed);
  EXPECT_EQ(receivedCount(*plain_, "/echo/downgraded"), 0u);
  EXPECT_EQ(plainUrl.request->status, NetRequestStatus::Failed);
  EXPECT_EQ(receivedCount(*plain_, "/echo/plain-pinned"), 0u);
  EXPECT_EQ(unpinned.request->status, NetRequestStatus::Succeeded)
      << "without pins HTTP stays allowed";
  EXPECT_EQ(receivedCount(*plain_, "/echo/unpinned-downgrade"), 1u);
}

TEST_F(NetQueueTlsTest, RequestWhosePinsCannotBeSetIsNeverSent) {
  NetQueue queue;
  // libcurl refuses option texts above 8,000,000 bytes.
  auto q = makeRequest(tls_->url("/echo/unsettable-pin"));
  // One byte over the limit even before the prefix is added, so setting the option is certain to
  // fail.
  q.request->pinnedPublicKeys = {std::string(8'000'001, 'A')};
  run(queue, q);
  EXPECT_EQ(q.request->status, NetRequestStatus::Failed);
  ASSERT_EQ(q.handler->finishes().size(), 1u);
  EXPECT_EQ(q.handler->finishes()[0].status, NetRequestStatus::Failed);
  // The request must fail rather than go out without its pins.
  EXPECT_EQ(receivedCount(*tls_, "/echo/unsettable-pin"), 0u);
  // The event is raised once the queue's mutex is released, after the completion.
  EXPECT_TRUE(
      eventually([this] { return logged("NetQueue: Could not set the pinned public keys"); }));

  // The queue goes on.
  auto next = makeRequest(tls_->url("/echo/after-unsettable"));
  run(queue, next);
  EXPECT_EQ(next.request->status, NetRequestStatus::Succeeded);
}

}  // namespace
}  // namespace netqueue_test
