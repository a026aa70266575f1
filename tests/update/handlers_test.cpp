// The two request handlers of the update, driven attempt by attempt as the
// network queue drives them: bytes, a status, then finish.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application/tasks/VostekHandlers.h"
#include "lzma/lzma_fixtures.h"
#include "net/HostMigration.h"
#include "net/NetRequest.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"
#include "utils/SHA1.h"
#include "vostek/Release.h"

namespace {

using zelvik::net::NetRequest;
using zelvik::net::NetRequestStatus;

// The host pair the fixture installs: a failed transfer from kPrimary moves on to kFallback.
constexpr const char* kPrimary = "primary.test";
constexpr const char* kFallback = "fallback.test";
constexpr NetRequestStatus kOk = NetRequestStatus::Succeeded;
constexpr NetRequestStatus kFailed = NetRequestStatus::Failed;

// One attempt as the queue runs it: the received bytes, then its status.
struct Attempt {
  std::string body;
  NetRequestStatus status;
};

// Gives each test the same host pair and captured log lines, and plays the queue's part through
// run(), so no network is involved.
class HandlerTest : public captured::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    captureLines();
    // The pairs outlive a single test, so the old ones are kept here for TearDown to put back.
    saved_ = zelvik::net::migrationHostPairs();
    zelvik::net::setMigrationHostPairs({{{kPrimary, kFallback}, {"", ""}}});
    // Set explicitly, so that the expected hosts do not depend on what an earlier test left
    // behind.
    zelvik::net::NetRequest::setInNewHostsTreatmentGroup(false);
  }
  void TearDown() override {
    zelvik::net::setMigrationHostPairs(saved_);
    LogTest::TearDown();
  }

  // Runs the attempts through the handler; answers each finish result.
  static std::vector<int> run(zelvik::net::NetHandler& handler, NetRequest& request,
                              const std::vector<Attempt>& attempts,
                              std::vector<std::string>* urls = nullptr) {
    std::vector<int> results;
    // A body of 7 bytes reaches write() as pieces of 3, 3 and 1, and an empty one causes no
    // write() at all. The results of write() are not looked at, so a refused piece does not end
    // the attempt here.
    for (const Attempt& attempt : attempts) {
      // Noted before the attempt, because finish() may change the URL to the other host.
      if (urls) urls->push_back(request.url);
      // The queue hands bytes over in pieces.
      for (std::size_t at = 0; at < attempt.body.size(); at += 3)
        handler.write(&request, attempt.body.data() + at,
                      std::min<std::size_t>(3, attempt.body.size() - at));
      // finish() judges the attempt by this status, so it has to be set first.
      request.status = attempt.status;
      results.push_back(handler.finish(&request));
      // The next attempt starts as pending again instead of carrying the previous outcome into its
      // writes.
      request.status = NetRequestStatus::Pending;
    }
    return results;
  }

  int countLines(const std::string& text) const {
    int n = 0;
    // A line adds 1 however often it contains the text.
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }

  zelvik::net::MigrationHostPairs saved_;
  // gtest builds a new fixture object for each test, so every test starts with an empty directory.
  test_support::TempDir tmp_;
};

void noProgress(int, long long, long long) {}

TEST_F(HandlerTest, CheckSha1MatchesOnlyTheExactLowercaseDigest) {
  const std::string digest = SHA1::from_string("body");
  std::string upper = digest;
  // toupper is defined only for unsigned char values and EOF, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The rejected rows are near misses: other letter case, a leading space, 39 of the 40 digits and
  // one extra input byte.
  const struct {
    std::string expected;
    std::string fed;
    bool match;
  } cases[] = {
      {digest, "body", true},
      {vostek::hash_of_empty_string, "", true},
      {upper, "body", false},
      {" " + digest, "body", false},
      {digest.substr(0, 39), "body", false},
      {digest, "bodyx", false},
  };
  for (const auto& c : cases) {
    CheckSHA1 check(c.expected);
    check.hasher.update(c.fed);
    EXPECT_EQ(check.finish(), c.match) << c.expected << " / " << c.fed;
    // finish starts afresh: nothing fed gives the empty input's digest.
    EXPECT_EQ(check.hasher.final(), vostek::hash_of_empty_string);
  }
}

// One row drives both the manifest and the download handler, so the two must retry alike. results
// and hosts have one entry for each attempt.
struct RetryCase {
  const char* name;
  std::vector<Attempt> attempts;
  std::vector<int> results;
  std::vector<std::string> hosts;  // the host of each attempt's URL
  // Counted retries after the last attempt. Neither the host switch nor the final Fail raises it,
  // so four wrong bodies end at 3.
  int retryCount;
};

// Two kinds of retry meet here. A failed transfer from the primary host switches to the fallback
// without raising the counter; later problems are counted. Five failures therefore give the
// switch, counts 1, 2 and 3, then Fail. A wrong body that arrived with a good status is counted
// but keeps the host, so in the last row the time-out still has its free switch and the count
// stays at 1.
std::vector<RetryCase> retryCases() {
  using zelvik::net::Fail;
  using zelvik::net::Finalize;
  using zelvik::net::Retry;
  return {
      {"good body", {{"good", kOk}}, {Finalize}, {kPrimary}, 0},
      {"wrong body every time: four counted attempts, no host switch",
       {{"bad", kOk}, {"bad", kOk}, {"bad", kOk}, {"bad", kOk}},
       {Retry, Retry, Retry, Fail},
       {kPrimary, kPrimary, kPrimary, kPrimary},
       3},
      {"failures: one uncounted switch, then four counted attempts",
       {{"x", kFailed}, {"x", kFailed}, {"x", kFailed}, {"x", kFailed}, {"x", kFailed}},
       {Retry, Retry, Retry, Retry, Fail},
       {kPrimary, kFallback, kFallback, kFallback, kFallback},
       3},
      {"partial failure, then the fallback host's good body",
       {{"go", kFailed}, {"good", kOk}},
       {Retry, Finalize},
       {kPrimary, kFallback},
       0},
      {"wrong body, then failure switches, then good",
       {{"bad", kOk}, {"", NetRequestStatus::TimedOut}, {"good", kOk}},
       {Retry, Retry, Finalize},
       {kPrimary, kPrimary, kFallback},
       1},
  };
}

std::string hostOf(const std::string& url) { return zelvik::net::hostFromUrl(url); }

TEST_F(HandlerTest, ManifestHandlerCountsRetriesAndDropsFailedAttempts) {
  for (const RetryCase& c : retryCases()) {
    std::string body;
    // The handler fills body through a reference, so body is declared first and outlives it.
    CheckedManifestHandler handler(SHA1::from_string("good"), body, noProgress);
    NetRequest request(std::string("http://") + kPrimary + "/m.json");
    std::vector<std::string> urls;
    EXPECT_EQ(run(handler, request, c.attempts, &urls), c.results) << c.name;
    std::vector<std::string> hosts;
    for (const auto& url : urls) hosts.push_back(hostOf(url));
    EXPECT_EQ(hosts, c.hosts) << c.name;
    EXPECT_EQ(handler.retryCount, c.retryCount) << c.name;
    // Only a finalized attempt's body stays; a retried or failed one is gone.
    EXPECT_EQ(body, c.results.back() == zelvik::net::Finalize ? "good" : "") << c.name;
  }
}

TEST_F(HandlerTest, DownloadHandlerCountsRetriesAndRewritesTheFileEachAttempt) {
  for (const RetryCase& c : retryCases()) {
    // Every row uses the same file name, so bytes left by the previous row would show up in the
    // comparison below.
    const auto file = tmp_ / "object";
    // The 0 is the index handed to the progress callback, and false means the bytes are stored
    // without decoding.
    VostekDownloadHandler handler(SHA1::from_string("good"), file, 0, noProgress, false);
    NetRequest request(std::string("http://") + kPrimary + "/object");
    std::vector<std::string> urls;
    EXPECT_EQ(run(handler, request, c.attempts, &urls), c.results) << c.name;
    std::vector<std::string> hosts;
    for (const auto& url : urls) hosts.push_back(hostOf(url));
    EXPECT_EQ(hosts, c.hosts) << c.name;
    EXPECT_EQ(handler.retryCount, c.retryCount) << c.name;
    // The file holds exactly the last attempt's bytes and is closed.
    EXPECT_EQ(tmp_.read("object"), c.attempts.back().body) << c.name;
    EXPECT_FALSE(handler.output.handle) << c.name;
  }
}

TEST_F(HandlerTest, ZeroByteObjectStillCreatesItsFile) {
  // run() makes no write() call for an empty body, so creating the file must not depend on
  // received bytes.
  VostekDownloadHandler handler(vostek::hash_of_empty_string, tmp_ / "empty", 0, noProgress, false);
  NetRequest request("http://127.0.0.1:1/empty");
  EXPECT_EQ(run(handler, request, {{"", kOk}}), std::vector<int>{zelvik::net::Finalize});
  ASSERT_TRUE(tmp_.exists("empty"));
  EXPECT_EQ(tmp_.read("empty"), "");
  EXPECT_FALSE(handler.output.handle);
}

TEST_F(HandlerTest, MissingFolderFailsEveryAttemptToOpen) {
  // The folder "missing" is never made: the handler is expected to fail, not to create parents.
  VostekDownloadHandler handler(SHA1::from_string("data"), tmp_ / "missing/object", 0, noProgress,
                                false);
  NetRequest request("http://127.0.0.1:1/object");
  // The rounds are written out instead of using run(), because each write() result matters here: 1
  // refuses the bytes, 0 accepts them.
  std::vector<int> results;
  for (int i = 0; i < 4; ++i) {
    // A refused write aborts the transfer, which the queue reports as failed.
    EXPECT_EQ(handler.write(&request, "data", 4), 1);
    request.status = kFailed;
    results.push_back(handler.finish(&request));
  }
  // This URL's host is not kPrimary, so no uncounted switch comes first and the fourth attempt is
  // the last, against five in the table's failure row.
  EXPECT_EQ(results, (std::vector<int>{zelvik::net::Retry, zelvik::net::Retry, zelvik::net::Retry,
                                       zelvik::net::Fail}));
  // Exactly one line for each attempt: finish() must not log the failed open a second time.
  EXPECT_EQ(countLines("Failed to open file "), 4);
}

TEST_F(HandlerTest, LinkPlantedAtTheDestinationIsNeverFollowed) {
  const std::string content = "content";
  for (const bool decompress : {false, true}) {
    // Each round gets its own directory, so the second starts with a fresh link and target.
    test_support::TempDir tmp;
    tmp.write("outside", "keep");
    tmp.mkdir("staging");
    tmp.symlink("staging/object", tmp.text("outside"));
    // The digest covers the bytes as transferred, so the decoding round needs the encoded form for
    // both body and digest.
    const std::string body = decompress ? lzma_fixtures::encode(content) : content;
    VostekDownloadHandler handler(SHA1::from_string(body), tmp / "staging/object", 0, noProgress,
                                  decompress);
    NetRequest request("http://127.0.0.1:1/object");
    // The right bytes every time: only the refused open fails the attempts.
    EXPECT_EQ(run(handler, request, std::vector<Attempt>(4, {body, kOk})),
              (std::vector<int>{zelvik::net::Retry, zelvik::net::Retry, zelvik::net::Retry,
                                zelvik::net::Fail}))
        << decompress;
    // The target keeps its content and the link stays in place, so it was neither written through
    // nor replaced by a file.
    EXPECT_EQ(tmp.read("outside"), "keep") << decompress;
    EXPECT_EQ(std::filesystem::read_symlink(tmp.text("staging/object")), tmp.text("outside"));
    EXPECT_FALSE(handler.output.handle);
  }
  // Two rounds of four attempts make 8. It is a lower bound because run() goes on writing after a
  // refusal, and a further piece may try the open again.
  EXPECT_GE(countLines("Failed to open file "), 8);
}

TEST_F(HandlerTest, DecodingHandlerWritesContentAndChecksTheStreamEnds) {
  const std::string content = lzma_fixtures::makeData(200000, 7);
  // Pieces of three bytes split even the 13-byte header, so the decoder has to keep its state
  // between writes.
  const std::string complete = lzma_fixtures::encode(content);
  lzma_fixtures::EncodeOptions noMark;
  // The content is the same, but the stream no longer says where it ends.
  noMark.endMark = false;
  const std::string unmarked = lzma_fixtures::encode(content, noMark);
  {
    // The digest is of the compressed bytes; the file receives the content.
    VostekDownloadHandler handler(SHA1::from_string(complete), tmp_ / "decoded", 3, noProgress,
                                  true);
    NetRequest request("http://127.0.0.1:1/object");
    EXPECT_EQ(run(handler, request, {{complete, kOk}}), std::vector<int>{zelvik::net::Finalize});
    EXPECT_EQ(tmp_.read("decoded"), content);
  }
  {
    // The right bytes, but no end-of-stream code: a counted retry each time.
    VostekDownloadHandler handler(SHA1::from_string(unmarked), tmp_ / "unmarked", 0, noProgress,
                                  true);
    NetRequest request("http://127.0.0.1:1/object");
    // The third body is a complete stream, yet its bytes differ from the unmarked one, so this
    // time the digest fails and the retry is counted as well.
    EXPECT_EQ(run(handler, request, {{unmarked, kOk}, {unmarked, kOk}, {complete, kOk}}),
              (std::vector<int>{zelvik::net::Retry, zelvik::net::Retry, zelvik::net::Retry}));
    EXPECT_EQ(handler.retryCount, 3);
  }
  {
    // Bad properties abort the attempt once the 13 header bytes are in.
    VostekDownloadHandler handler(SHA1::from_string("x"), tmp_ / "bad", 0, noProgress, true);
    NetRequest request("http://127.0.0.1:1/object");
    // An LZMA header holds one properties byte, four bytes of dictionary size and eight of content
    // size. A valid properties byte is at most 224, and 0xff is 255.
    const std::string header(13, '\xff');
    // Twelve bytes are accepted, as nothing is judged before the header is complete.
    EXPECT_EQ(handler.write(&request, header.data(), 12), 0);
    EXPECT_EQ(handler.write(&request, header.data() + 12, 1), 1);
  }
}

TEST_F(HandlerTest, ProgressCarriesTheHandlersIndex) {
  std::vector<std::vector<long long>> seen;
  const DownloadProgressCallback record = [&seen](int index, long long now, long long total) {
    seen.push_back({index, now, total});
  };
  std::string body;
  // The manifest handler takes no index and reports 0, while the download handler passes on the 42
  // it was given. The expected digests play no part, as neither handler receives bytes or
  // finishes.
  CheckedManifestHandler manifest("", body, record);
  VostekDownloadHandler object("", tmp_ / "o", 42, record, false);
  NetRequest request("http://127.0.0.1:1/o");
  manifest.progress(&request, 5, 10);
  object.progress(&request, 7, 0);
  // Counts are forwarded unchanged, even a total of 0.
  EXPECT_EQ(seen, (std::vector<std::vector<long long>>{{0, 5, 10}, {42, 7, 0}}));
}

}  // namespace
