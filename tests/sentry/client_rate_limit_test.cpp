// The report handler against a live report server: rate limiting, error
// answers, replies and a server that never answers.

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <string>
#include <thread>

#include "sentry/client_fixture.h"
#include "sentry/SentryClient.h"

namespace client_test {
namespace {

using sentry::SentryClient;
using sentry::details::Severity;

class ClientRateLimitTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    restart();
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    ClientTest::TearDown();
  }

  // A new server and client, and no captured lines.
  void restart() {
    client_.reset();
    server_ = startServer();
    client_ = std::make_unique<SentryClient>("r@1", server_->host(), "1", kKey);
    clearLines();
  }

  // Sends an event and waits until the server has count requests in all.
  void post(const std::string& text, size_t count) {
    client_->captureMessage(Severity::Error, text);
    ASSERT_TRUE(server_->waitForRequests(count)) << text;
  }

  // No request beyond count arrives (long enough for a queued one to arrive).
  void expectNoMoreThan(size_t count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server_->requests().size(), count);
  }

  std::unique_ptr<ReportServer> server_;
  std::unique_ptr<SentryClient> client_;
};

TEST_F(ClientRateLimitTest, TooManyRequestsBacksOffForRetryAfterSeconds) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t seconds;
  };
  const Case cases[] = {
      {429, {{"Retry-After", "120"}}, 120},
      {429, {}, 60},
      {503, {}, 60},
      {503, {{"retry-after", "90.5"}}, 91},
  };
  for (const auto& c : cases) {
    restart();
    server_->answer(c.status, c.headers);
    post("limited", 1);
    const std::string expected = "Rate limiting activated (" + std::to_string(c.status) +
                                 "). Instructed to back off for " + std::to_string(c.seconds) +
                                 " seconds.";
    ASSERT_TRUE(waitForLine(expected)) << expected;
    EXPECT_TRUE(client_->backoff().shouldBackoff());
    EXPECT_GT(client_->backoff().getRemainingBackoffInMillis(), (c.seconds - 10) * 1000);
    EXPECT_LE(client_->backoff().getRemainingBackoffInMillis(), c.seconds * 1000);

    // Meanwhile events are dropped and breadcrumbs still kept.
    client_->addBreadCrumb(sentry::details::SentryBreadCrumb("info", "network", "default"));
    client_->captureMessage(Severity::Fatal, "dropped");
    expectNoMoreThan(1);
    EXPECT_EQ(client_->currentEvent().breadcrumbs->at("values").size(), 1u);
  }
}

TEST_F(ClientRateLimitTest, BackOffEndsAtItsDeadline) {
  server_->answer(429, {{"Retry-After", "0.6"}});
  post("limited", 1);
  ASSERT_TRUE(waitForLine("Instructed to back off for 1 seconds."));
  ASSERT_TRUE(
      eventually([&] { return !client_->backoff().shouldBackoff(); }, std::chrono::seconds(5)));
  post("after the deadline", 2);
  EXPECT_EQ(server_->requests()[1].json["message"], "after the deadline");
}

TEST_F(ClientRateLimitTest, ATransferAnsweredDuringTheBackOffIsCancelled) {
  // The first post's answer is held back until the second has been refused.
  Json::Value held;
  held["hold"] = true;
  held["status"] = 200;
  held["body"] = R"({"id": "held"})";
  server_->answer(held);
  post("held", 1);
  server_->answer(429, {{"Retry-After", "60"}});
  post("limited", 2);
  ASSERT_TRUE(waitForLine("Instructed to back off for 60 seconds."));

  server_->release();
  // Cancelled on its first answer bytes: no reply is read.
  ASSERT_TRUE(waitForLine("Action aborted: " + client_->configuration().storeUrl));
  EXPECT_TRUE(linesAfter("Action finalized").empty());
}

TEST_F(ClientRateLimitTest, OtherErrorAnswersOnlyLog) {
  server_->answer(413);
  post("too large", 1);
  EXPECT_TRUE(waitForLine("Payload too large response."));
  server_->answer(500, {{"Retry-After", "60"}});
  post("server error", 2);
  // The response code and libcurl's (empty) error text.
  EXPECT_TRUE(waitForLine("] 500 "));

  EXPECT_EQ(client_->backoff().deadlineMillis(), 0);
  post("still sending", 3);
}

TEST_F(ClientRateLimitTest, RepliesAreReadAsThePostResponse) {
  server_->answer(200, {}, R"({"id": "abc", "extra": 1})");
  post("unknown member", 1);
  EXPECT_EQ(waitForLine("] Deserializing account response.extra: ").value_or(""), "Unknown key");
  EXPECT_TRUE(waitForLine("Action finalized: "));

  server_->answer(200, {}, "not json");
  post("no json", 2);
  EXPECT_TRUE(waitForLine("Deserialization failed"));
  EXPECT_TRUE(waitForLine("failed in response handler"));
  EXPECT_EQ(client_->backoff().deadlineMillis(), 0);
}

TEST_F(ClientRateLimitTest, AServerThatNeverAnswersTimesOutAfterTwentySeconds) {
  Json::Value never;
  never["never"] = true;
  server_->answer(never);
  const auto start = std::chrono::steady_clock::now();
  post("unanswered", 1);
  // The post runs on the client's queue; reporting never waits for it.
  post("answered meanwhile", 2);

  ASSERT_TRUE(waitForLine("Action timed out: " + client_->configuration().storeUrl,
                          std::chrono::seconds(40)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(19));
  // The handler's own line: the (interim) response code and libcurl's text.
  EXPECT_TRUE(waitForLine("timed out after 2"));
  EXPECT_EQ(client_->backoff().deadlineMillis(), 0);
}

}  // namespace
}  // namespace client_test
