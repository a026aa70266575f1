// Host migration and the handlers' decisions after each attempt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HostMigration.h"
#include "net/NetRequest.h"

namespace {

using namespace zelvik::net;

constexpr const char* kLegacyDownload = "dl.legacy.test";
constexpr const char* kNewContent = "content.new.test";
constexpr const char* kLegacyMeta = "meta.legacy.test";
constexpr const char* kNewMeta = "127.0.0.1:8123";

// Own host names for every test; the treatment flag and the switch are put back.
class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = migrationHostPairs();
    setMigrationHostPairs({{{kLegacyDownload, kNewContent}, {kLegacyMeta, kNewMeta}}});
    NetRequest::setInNewHostsTreatmentGroup(false);
    enableMigrationFallbackLogic = true;
  }
  void TearDown() override {
    setMigrationHostPairs(saved_);
    NetRequest::setInNewHostsTreatmentGroup(false);
    enableMigrationFallbackLogic = true;
  }
  static std::string url(const std::string& host, const std::string& path = "file") {
    return "https://" + host + "/" + path;
  }
  MigrationHostPairs saved_;
};

struct MigrationCase {
  bool newHostsFirst;
  bool fallback;
  std::string from;
  std::string to;  // empty: unchanged
};

TEST_F(Migration, RewritesByFlagAndDirection) {
  const MigrationCase cases[] = {
      // Flag false: the legacy hosts are primary.
      {false, false, url(kNewContent), url(kLegacyDownload)},
      {false, false, url(kLegacyDownload), ""},
      {false, true, url(kLegacyDownload), url(kNewContent)},
      {false, true, url(kNewContent), ""},
      {false, false, url(kNewMeta), url(kLegacyMeta)},
      {false, true, url(kLegacyMeta), url(kNewMeta)},
      // Flag true: the new hosts are primary.
      {true, false, url(kLegacyDownload), url(kNewContent)},
      {true, false, url(kNewContent), ""},
      {true, true, url(kNewContent), url(kLegacyDownload)},
      {true, false, url(kLegacyMeta), url(kNewMeta)},
      {true, true, url(kNewMeta), url(kLegacyMeta)},
      {true, true, url(kLegacyMeta), ""},
      // Only the host followed by "/", exactly as written.
      {false, true, std::string("https://") + kLegacyDownload + ":443/file", ""},
      {false, true, "https://DL.LEGACY.TEST/file", ""},
      {false, true, "https://other.test/file", ""},
      {false, false, "https://127.0.0.1:8123", ""},
  };
  for (const MigrationCase& c : cases) {
    NetRequest::setInNewHostsTreatmentGroup(c.newHostsFirst);
    NetRequest request(c.from);
    const bool changed = request.handleMigrationURLs(c.fallback);
    const std::string expected = c.to.empty() ? c.from : c.to;
    EXPECT_EQ(changed, !c.to.empty())
        << c.from << " flag " << c.newHostsFirst << " fallback " << c.fallback;
    EXPECT_EQ(request.url, expected)
        << c.from << " flag " << c.newHostsFirst << " fallback " << c.fallback;
    // The host stays what the URL named at construction.
    EXPECT_EQ(request.host, hostFromUrl(c.from));
  }
}

TEST_F(Migration, PairOneComesFirstAndOnlyTheFirstOccurrenceMoves) {
  NetRequest both("https://" + std::string(kLegacyDownload) + "/redirect?to=https://" +
                  kLegacyMeta + "/x");
  EXPECT_TRUE(both.handleMigrationURLs(true));
  EXPECT_EQ(both.url,
            "https://" + std::string(kNewContent) + "/redirect?to=https://" + kLegacyMeta + "/x");

  // Pair 2 appears first in the text but pair 1 is searched first.
  NetRequest reversed("https://" + std::string(kLegacyMeta) + "/a?b=" + kLegacyDownload + "/c");
  EXPECT_TRUE(reversed.handleMigrationURLs(true));
  EXPECT_EQ(reversed.url, "https://" + std::string(kLegacyMeta) + "/a?b=" + kNewContent + "/c");

  NetRequest twice(url(kLegacyDownload, std::string(kLegacyDownload) + "/again"));
  EXPECT_TRUE(twice.handleMigrationURLs(true));
  EXPECT_EQ(twice.url, url(kNewContent, std::string(kLegacyDownload) + "/again"));
}

TEST_F(Migration, SwitchedOffChangesNothing) {
  enableMigrationFallbackLogic = false;
  for (bool fallback : {false, true}) {
    NetRequest request(url(kNewContent));
    EXPECT_FALSE(request.handleMigrationURLs(fallback));
    NetRequest legacy(url(kLegacyDownload));
    EXPECT_FALSE(legacy.handleMigrationURLs(fallback));
    EXPECT_EQ(legacy.url, url(kLegacyDownload));
  }
  NetRequest request(url(kLegacyDownload));
  request.status = NetRequestStatus::Failed;
  NetHandler handler;
  EXPECT_EQ(handler.finish(&request), Fail);
  EXPECT_EQ(handler.finish(&request), Fail);
}

TEST_F(Migration, EmptyHostNamesNeverMatch) {
  setMigrationHostPairs({{{"", kNewContent}, {kLegacyMeta, ""}}});
  NetRequest request("https://anything.test/path/x");
  EXPECT_FALSE(request.handleMigrationURLs(true));
  EXPECT_FALSE(request.handleMigrationURLs(false));
  EXPECT_EQ(request.url, "https://anything.test/path/x");
}

// A handler that records its resets.
class CountingRetry : public RetryHandler {
 public:
  using RetryHandler::RetryHandler;
  void reset() override { ++resets; }
  int resets = 0;
};

// Runs `handler` on a request that fails every attempt; the answers in order.
std::vector<int> failRepeatedly(NetHandler& handler, NetRequest& request, int attempts) {
  std::vector<int> answers;
  for (int i = 0; i < attempts; ++i) {
    request.status = NetRequestStatus::Failed;
    answers.push_back(handler.finish(&request));
  }
  return answers;
}

TEST_F(Migration, DefaultHandlerDecisions) {
  NetHandler handler;
  NetRequest ok(url(kLegacyDownload));
  ok.status = NetRequestStatus::Succeeded;
  EXPECT_EQ(handler.finish(&ok), Finalize);
  EXPECT_EQ(ok.url, url(kLegacyDownload));

  NetRequest plain("https://other.test/x");
  EXPECT_EQ(failRepeatedly(handler, plain, 2), (std::vector<int>{Fail, Fail}));

  // Queued on the primary host, then one retry on the fallback host, then fail.
  NetRequest migrating(url(kNewContent));
  EXPECT_TRUE(migrating.handleMigrationURLs(false));
  EXPECT_EQ(migrating.url, url(kLegacyDownload));
  EXPECT_EQ(failRepeatedly(handler, migrating, 2), (std::vector<int>{Retry, Fail}));
  EXPECT_EQ(migrating.url, url(kNewContent));

  for (auto status : {NetRequestStatus::TimedOut, NetRequestStatus::NoConnection,
                      NetRequestStatus::NameResolutionFailed, NetRequestStatus::Aborted}) {
    NetRequest other("https://other.test/x");
    other.status = status;
    EXPECT_EQ(handler.finish(&other), Fail);
  }
}

TEST_F(Migration, DefaultHandlerUnderTheNewHostsFlag) {
  NetRequest::setInNewHostsTreatmentGroup(true);
  NetHandler handler;
  NetRequest request(url(kLegacyMeta));
  EXPECT_TRUE(request.handleMigrationURLs(false));
  EXPECT_EQ(request.url, url(kNewMeta));
  EXPECT_EQ(failRepeatedly(handler, request, 2), (std::vector<int>{Retry, Fail}));
  EXPECT_EQ(request.url, url(kLegacyMeta));
}

struct RetryCase {
  const char* name;
  int32_t maxRetries;
  bool migrationHost;
  std::vector<int> answers;
  int resets;
};

TEST_F(Migration, RetryHandlerDecisionSequences) {
  const RetryCase cases[] = {
      {"no limit, no migration host", 0, false, {Fail, Fail}, 0},
      {"no limit, migration host", 0, true, {Retry, Fail, Fail}, 1},
      {"limit 2, no migration host", 2, false, {Retry, Retry, Fail}, 2},
      {"limit 2, migration host", 2, true, {Retry, Retry, Fail}, 2},
      {"limit 1, migration host", 1, true, {Retry, Fail}, 1},
      {"negative limit", -1, false, {Fail}, 0},
  };
  for (const RetryCase& c : cases) {
    CountingRetry handler(0, c.maxRetries);
    NetRequest request(c.migrationHost ? url(kLegacyDownload) : "https://other.test/x");
    EXPECT_EQ(failRepeatedly(handler, request, static_cast<int>(c.answers.size())), c.answers)
        << c.name;
    EXPECT_EQ(handler.resets, c.resets) << c.name;
    EXPECT_EQ(handler.retryCount, c.resets) << c.name;
  }
}

TEST_F(Migration, RetryHandlerSwitchesHostOnLaterFailuresWhenOutOfRetries) {
  // Retries used up on a request whose URL never switched: the last answer
  // still tries the fallback host once.
  CountingRetry handler(3, 3);
  NetRequest request(url(kLegacyDownload));
  EXPECT_EQ(failRepeatedly(handler, request, 2), (std::vector<int>{Retry, Fail}));
  EXPECT_EQ(request.url, url(kNewContent));
  EXPECT_EQ(handler.resets, 0);
}

TEST_F(Migration, RetryHandlerFinalizesSuccess) {
  CountingRetry handler(0, 5);
  NetRequest request("https://other.test/x");
  request.status = NetRequestStatus::Succeeded;
  EXPECT_EQ(handler.finish(&request), Finalize);
  EXPECT_EQ(handler.resets, 0);
}

TEST_F(Migration, SaveToStringKeepsOnlyTheLastAttempt) {
  std::string body;
  SaveToString handler(0, 1, &body);
  NetRequest request("https://other.test/x");
  EXPECT_EQ(handler.write(&request, "first ", 6), 0);
  EXPECT_EQ(handler.write(&request, "attempt", 7), 0);
  EXPECT_EQ(body, "first attempt");
  request.status = NetRequestStatus::Failed;
  EXPECT_EQ(handler.finish(&request), Retry);
  EXPECT_EQ(body, "");
  EXPECT_EQ(handler.write(&request, "second", 6), 0);
  request.status = NetRequestStatus::Succeeded;
  EXPECT_EQ(handler.finish(&request), Finalize);
  EXPECT_EQ(body, "second");
}

}  // namespace
