// What the queue reports to the crash-report client: breadcrumbs of category
// "network", events for failures, and never an event while the queue's mutex
// is held (the real client posts each event through a request queue).

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "net/netqueue_fixture.h"
#include "sentry/RecordingClient.h"
#include "support/HttpTestServer.h"
#include "support/TestCa.h"

namespace netqueue_test {
namespace {

using sentry::details::Severity;
using test_support::HttpTestServer;

// Records everything and, as the real client does, posts every event through
// a request queue: here the very queue under test. The post is made on a
// helper thread so that an event raised under the queue's mutex shows as a
// post that cannot get in, instead of a deadlock.
class PostingClient : public sentry::testing::RecordingClient {
 public:
  void captureMessage(const Severity& severity, const std::string& text) override {
    RecordingClient::captureMessage(severity, text);
    auto request = std::make_shared<NetRequest>(postUrl);
    request->method = NetRequestMethod::POST;
    request->body = text;
    auto post = std::async(std::launch::async, [this, request] { target->queue_action(request); });
    if (post.wait_for(std::chrono::seconds(3)) != std::future_status::ready) ++blockedPosts;
    std::lock_guard<std::mutex> lock(postsMutex);
    posts.push_back(std::move(post));
  }

  NetQueue* target = nullptr;
  std::string postUrl;
  std::atomic<int> blockedPosts{0};
  std::mutex postsMutex;
  std::vector<std::future<void>> posts;
};

class NetQueueReportsTest : public NetQueueTest {};

std::vector<sentry::details::SentryBreadCrumb> crumbsWith(PostingClient& client,
                                                          const std::string& text) {
  std::vector<sentry::details::SentryBreadCrumb> found;
  for (auto& crumb : client.capturedBreadCrumbs()) {
    if (crumb.message.value.find(text) != std::string::npos) found.push_back(crumb);
  }
  return found;
}

TEST_F(NetQueueReportsTest, FailuresAreReportedAndNoEventIsRaisedUnderTheQueueMutex) {
  HttpTestServer server;
  test_support::TestCa ca;
  ASSERT_TRUE(ca.ok());
  HttpTestServer tls(HttpTestServer::Tls{ca.serverCertFile(), ca.serverKeyFile()});
  zelvik::net::testing::setTrustedCaFile(ca.caFile());

  PostingClient client;
  client.postUrl = server.url("/echo/report");
  sentry::testing::ScopedClient installed(&client);
  {
    NetQueue queue;
    client.target = &queue;
    auto refused =
        makeRequest("http://127.0.0.1:" + std::to_string(test_support::refusedPort()) + "/r");
    auto refusingWrites = makeRequest(server.url("/bytes/100"));
    refusingWrites.handler->refuseWrites = true;
    auto notTls = makeRequest("https://" + server.hostAndPort() + "/not-tls");
    auto unsettablePins = makeRequest(tls.url("/echo/pins"));
    unsettablePins.request->pinnedPublicKeys = {std::string(8'000'001, 'A')};
    auto failing = makeRequest(server.url("/status/404"));
    for (auto* q : {&refused, &refusingWrites, &notTls, &unsettablePins, &failing}) {
      queue.queue_action(q->request);
    }
    for (auto* q : {&refused, &refusingWrites, &notTls, &unsettablePins, &failing})
      ASSERT_TRUE(q->wait());
    // Four events, each posted and received before the queue goes.
    ASSERT_TRUE(eventually([&] { return client.capturedEvents().size() == 4; }));
    ASSERT_TRUE(eventually([&] { return server.requests("/echo/report").size() == 4; }));
    std::lock_guard<std::mutex> lock(client.postsMutex);
    for (auto& post : client.posts) post.wait();
  }
  zelvik::net::testing::setTrustedCaFile("");
  EXPECT_EQ(client.blockedPosts, 0) << "an event was raised with the queue's mutex held";

  const auto events = client.capturedEvents();
  auto eventWith = [&events](const std::string& text) -> const sentry::testing::CapturedEvent* {
    for (const auto& event : events) {
      if (event.text.find(text) != std::string::npos) return &event;
    }
    return nullptr;
  };
  const auto* other = eventWith("\" (7) : http://127.0.0.1:");
  const auto* write = eventWith("NetQueue: Action failed in handler write: ");
  const auto* ssl = eventWith(" failed to connect to SSL. Inner error: ");
  const auto* pins = eventWith("NetQueue: Could not set the pinned public keys");
  ASSERT_TRUE(other && write && ssl && pins);
  EXPECT_EQ(other->severity, Severity::Error);
  EXPECT_EQ(write->severity, Severity::Warning);
  EXPECT_EQ(ssl->severity, Severity::Warning);
  EXPECT_EQ(pins->severity, Severity::Error);
  EXPECT_EQ(events.size(), 4u);

  // Breadcrumbs are of category "network" and type "default".
  const auto started = crumbsWith(client, "NetQueue: worker thread started.");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].category.value, "network");
  EXPECT_EQ(started[0].type.value, "default");
  EXPECT_EQ(started[0].level.value, "info");
  // A handler's Fail: an Info breadcrumb whose log line is a Warning.
  const auto failed =
      crumbsWith(client, "failed in response handler. response code: 404 - error string: '");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level.value, "info");
  EXPECT_NE(failed[0].message.value.find("[Warning: "), std::string::npos);
}

// Throws from one of its operations, as a body collector does whose string
// outgrows what it may hold.
class ThrowingHandler : public NetHandler {
 public:
  explicit ThrowingHandler(std::string operation) : operation_(std::move(operation)) {}

  int finish(NetRequest* request) override {
    seen = request->status;
    throwIf("finish");
    return NetHandler::finish(request);
  }
  int write(NetRequest*, const char*, size_t) override {
    throwIf("write");
    return 0;
  }
  void progress(NetRequest*, long long, long long) override { throwIf("progress"); }

  // The status finish saw last; read once the request is finished.
  NetRequestStatus seen = NetRequestStatus::Pending;

 private:
  void throwIf(const char* operation) const {
    if (operation_ == operation) throw std::length_error("endless body");
  }

  std::string operation_;
};

// Where the request is when its handler throws.
enum class Road { Transfer, NoNetwork, StoppedQueue, Shutdown };

struct ThrowCase {
  const char* operation;
  Road road;
  const char* path;
  // What finish saw, and the status the request ends with.
  NetRequestStatus seen;
  NetRequestStatus status;
};

TEST_F(NetQueueReportsTest, AHandlerExceptionEndsItsRequestWithOneErrorAndTheQueueGoesOn) {
  using S = NetRequestStatus;
  const ThrowCase cases[] = {
      {"write", Road::Transfer, "/bytes/100", S::Failed, S::Failed},
      {"progress", Road::Transfer, "/bytes/100", S::Aborted, S::Failed},
      {"finish", Road::Transfer, "/status/404", S::Failed, S::Failed},
      // Handled as Fail even where the transfer succeeded.
      {"finish", Road::Transfer, "/bytes/10", S::Succeeded, S::Failed},
      // Where finish runs with the queue's mutex held.
      {"finish", Road::NoNetwork, "/bytes/10", S::NoConnection, S::NoConnection},
      {"finish", Road::StoppedQueue, "/bytes/10", S::Aborted, S::Aborted},
      {"finish", Road::Shutdown, "/hold/throw", S::Aborted, S::Aborted},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.path);
    HttpTestServer server;
    PostingClient client;
    client.postUrl = server.url("/echo/report");
    sentry::testing::ScopedClient installed(&client);
    setNetwork(c.road != Road::NoNetwork);

    auto throwing = std::make_shared<NetRequest>(server.url(c.path));
    auto handler = std::make_shared<ThrowingHandler>(c.operation);
    throwing->setHandler(handler);
    auto done = throwing->completion.get_future();
    auto after = makeRequest(server.url("/bytes/10"));
    {
      NetQueue queue;
      client.target = &queue;
      if (c.road == Road::StoppedQueue) queue.shutdown();
      queue.queue_action(throwing);
      if (c.road == Road::Shutdown) {
        ASSERT_TRUE(server.waitForHeld(1));
      } else {
        ASSERT_EQ(done.wait_for(kWait), std::future_status::ready);
        queue.queue_action(after.request);
        ASSERT_TRUE(after.wait());
        const auto expected = c.road == Road::Transfer    ? NetRequestStatus::Succeeded
                              : c.road == Road::NoNetwork ? NetRequestStatus::NoConnection
                                                          : NetRequestStatus::Aborted;
        EXPECT_EQ(after.request->status, expected) << "the queue goes on";
      }
    }
    ASSERT_EQ(done.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(handler->seen, c.seen);
    EXPECT_EQ(throwing->status, c.status);
    {
      std::lock_guard<std::mutex> lock(client.postsMutex);
      for (auto& post : client.posts) post.wait();
    }
    EXPECT_EQ(client.blockedPosts, 0) << "an event was raised with the queue's mutex held";

    const std::string report = std::string("NetQueue: Handler ") + c.operation + " threw for " +
                               throwing->url + ": endless body";
    int reports = 0;
    for (const auto& event : client.capturedEvents()) {
      if (event.text.find(report) == std::string::npos) continue;
      ++reports;
      EXPECT_EQ(event.severity, Severity::Error);
    }
    EXPECT_EQ(reports, 1) << report;
  }
}

}  // namespace
}  // namespace netqueue_test
