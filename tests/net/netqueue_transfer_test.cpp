// Transfers against a local HTTP server: what the server receives, and how
// each way a transfer can end is reported back.

#include <gtest/gtest.h>

#include "net/HostMigration.h"
#include "net/netqueue_fixture.h"
#include "support/HttpTestServer.h"

namespace netqueue_test {
namespace {

using test_support::HttpTestServer;
using test_support::RecordedRequest;

// Every test of the suite shares one server, and its record of requests goes on growing from test
// to test. A test that uses received() or counts requests therefore needs a path that no other
// test asks for; two requests for /echo/ua-own, for example, would make received() report a
// failure.
class NetQueueTransferTest : public NetQueueTest {
 protected:
  // This hides the base class's static function of the same name, and GoogleTest calls only this
  // one, so the base setup has to be called by hand. It comes first, before the server is started.
  static void SetUpTestSuite() {
    NetQueueTest::SetUpTestSuite();
    server_ = new HttpTestServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The one request the server received on `path`.
  static RecordedRequest received(const std::string& path) {
    // EXPECT is used because ASSERT can't return from a function with a result. With no request
    // found, the empty record makes the caller's comparisons fail instead of reading the front of
    // an empty vector.
    const auto found = server_->requests(path);
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? RecordedRequest{} : found.front();
  }

  static size_t receivedCount(const std::string& path) { return server_->requests(path).size(); }

  // Queues and waits.
  static void run(NetQueue& queue, const Queued& q) {
    // Waiting here means that two run() calls in a row are two transfers one after the other, and
    // that a request's results can be read once run() returns. A failed ASSERT leaves only this
    // helper: the calling test goes on to its own expectations.
    queue.queue_action(q.request);
    ASSERT_TRUE(q.wait()) << q.request->url;
  }

  // Static because the suite's setup and teardown are static and run outside any test object.
  static HttpTestServer* server_;
};

HttpTestServer* NetQueueTransferTest::server_ = nullptr;

TEST_F(NetQueueTransferTest, UserAgentIsTheRequestsOwnOrTheQueueDefault) {
  NetQueue defaultQueue;
  // The third request goes through the named queue too, so it shows that a request's own agent
  // wins even where the queue was given one.
  NetQueue namedQueue("Named/2.0");
  auto plain = makeRequest(server_->url("/echo/ua-default"));
  auto plainNamed = makeRequest(server_->url("/echo/ua-named"));
  auto own = makeRequest(server_->url("/echo/ua-own"));
  own.request->userAgent = "Own/3.0";
  run(defaultQueue, plain);
  run(namedQueue, plainNamed);
  run(namedQueue, own);
  EXPECT_EQ(received("/echo/ua-default").header("User-Agent"), "TalderconLauncher/1.0");
  EXPECT_EQ(received("/echo/ua-named").header("User-Agent"), "Named/2.0");
  EXPECT_EQ(received("/echo/ua-own").header("User-Agent"), "Own/3.0");
}

TEST_F(NetQueueTransferTest, MethodsHeadersBodiesAndCookiesReachTheServer) {
  NetQueue queue;
  struct Case {
    NetRequestMethod method;
    const char* name;
    std::string body;
  };
  // The PUT body is 3 * 1024 * 1024 = 3145728 bytes, so it can't pass in one small piece; the
  // comparison below then catches a lost or repeated part. GET and DELETE are expected to arrive
  // with no body.
  const Case cases[] = {
      {NetRequestMethod::GET, "GET", ""},
      {NetRequestMethod::POST, "POST", "posted body"},
      {NetRequestMethod::PUT, "PUT", std::string(3 * 1024 * 1024, 'p')},
      {NetRequestMethod::DELETE, "DELETE", ""},
  };
  for (const auto& c : cases) {
    // A path per method, such as /echo/method-PUT, keeps each case to the single request that
    // received() insists on.
    const std::string path = std::string("/echo/method-") + c.name;
    auto q = makeRequest(server_->url(path));
    q.request->method = c.method;
    q.request->body = c.body;
    q.request->headers = {{"X-One", "1"}, {"X-Empty", ""}};
    q.request->cookies = {{"alpha", "1"}, {"beta", "2"}};
    run(queue, q);
    EXPECT_EQ(q.request->status, NetRequestStatus::Succeeded) << c.name;
    const auto seen = received(path);
    EXPECT_EQ(seen.method, c.name);
    EXPECT_EQ(seen.body, c.body) << c.name;
    EXPECT_EQ(seen.header("X-One"), "1");
    EXPECT_FALSE(seen.header("X-Empty")) << "a header without value is not sent";
    // The pairs are joined with "; " in the order in which they were given, in one header.
    EXPECT_EQ(seen.header("Cookie"), "alpha=1; beta=2");
    EXPECT_TRUE(seen.header("Accept-Encoding")) << "every encoding is offered";
  }
}

TEST_F(NetQueueTransferTest, EmptyPostSendsAnUploadSizeOfZero) {
  NetQueue queue;
  // The body is left unset. The length has to be stated all the same, as "0", and the method has
  // to remain POST.
  auto q = makeRequest(server_->url("/echo/empty-post"));
  q.request->method = NetRequestMethod::POST;
  run(queue, q);
  EXPECT_EQ(q.request->status, NetRequestStatus::Succeeded);
  const auto seen = received("/echo/empty-post");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Content-Length"), "0");
}

TEST_F(NetQueueTransferTest, PostRedirectedWith307IsSentAgainFromTheStart) {
  NetQueue queue;
  // A 307 keeps both method and body, so the client has to send the body twice. If the reading
  // position were not put back to the start, the second request would have nothing left to send.
  auto q = makeRequest(server_->url("/redirect?code=307&to=/echo/after-307"));
  q.request->method = NetRequestMethod::POST;
  q.request->body = "rewound body";
  run(queue, q);
  EXPECT_EQ(q.request->status, NetRequestStatus::Succeeded);
  EXPECT_EQ(received("/echo/after-307").body, "rewound body");
}

TEST_F(NetQueueTransferTest, ResumeAsksForTheRestAndCompressedBodiesArriveDecoded) {
  NetQueue queue;
  auto resumed = makeRequest(server_->url("/bytes/300"));
  // Byte i of the served body is i % 251. Resuming a 300 byte body at 290 must give just the ten
  // bytes 290 to 299, with values 39 to 48, and the status 206 for partial content. The handler
  // gets only that rest, not the part before it.
  resumed.request->resumeFrom = 290;
  auto compressed = makeRequest(server_->url("/gzip"));
  run(queue, resumed);
  run(queue, compressed);
  EXPECT_EQ(resumed.request->responseCode, 206);
  std::string rest;
  for (int i = 290; i < 300; ++i) rest += static_cast<char>(i % 251);
  EXPECT_EQ(resumed.handler->body(), rest);
  EXPECT_EQ(compressed.handler->body(), "hello gzip");
  // The header still says gzip although the handler has received decoded text, so code that reads
  // this header must not decode the body again.
  EXPECT_EQ(compressed.request->responseHeaders["Content-Encoding"], "gzip");
}

TEST_F(NetQueueTransferTest, CookieEngineKeepsCookiesAcrossRedirects) {
  NetQueue queue;
  auto q = makeRequest(server_->url("/set-cookie"));
  run(queue, q);
  EXPECT_EQ(q.request->status, NetRequestStatus::Succeeded);
  bool sawCookie = false;
  // The test itself asks only for /set-cookie and sets no cookie on the request. A request at
  // /echo with this cookie can then come only from following the redirect with the cookie the
  // server had just set. All requests on the path are searched, as the test needs just one match.
  for (const auto& request : server_->requests("/echo")) {
    if (request.header("Cookie") == "seen=yes") sawCookie = true;
  }
  EXPECT_TRUE(sawCookie);
}

TEST_F(NetQueueTransferTest, StatusCodesAbove399Fail) {
  NetQueue queue;
  struct Case {
    int code;
    NetRequestStatus status;
  };
  // 399 is the last code that succeeds. The failing codes still deliver their code, address and
  // body, and the handler is told once.
  for (const Case c :
       {Case{200, NetRequestStatus::Succeeded}, Case{399, NetRequestStatus::Succeeded},
        Case{404, NetRequestStatus::Failed}, Case{500, NetRequestStatus::Failed}}) {
    auto q = makeRequest(server_->url("/status/" + std::to_string(c.code)));
    run(queue, q);
    EXPECT_EQ(q.request->status, c.status) << c.code;
    EXPECT_EQ(q.request->responseCode, c.code);
    // The error text stays empty even for 404 and 500: the exchange itself worked, and the failure
    // is derived from the response code alone.
    EXPECT_EQ(q.request->error, "");
    EXPECT_EQ(q.request->primaryIp, "127.0.0.1");
    EXPECT_EQ(q.handler->body(), "status " + std::to_string(c.code));
    ASSERT_EQ(q.handler->finishes().size(), 1u);
  }
  // The default handler fails a 404 and says so, quoting an empty error.
  const auto failed =
      linesAfter("Action " + server_->url("/status/404") + " failed in response handler. ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], "response code: 404 - error string: '");
}

TEST_F(NetQueueTransferTest, ResponseHeadersKeepTheLastValueAndSurviveBareLineFeeds) {
  NetQueue queue;
  auto dup = makeRequest(server_->url("/dup-header"));
  auto bare = makeRequest(server_->url("/bare-lf"));
  run(queue, dup);
  run(queue, bare);
  // The headers are held as one value per name, so a repeated name overwrites the earlier value.
  EXPECT_EQ(dup.request->responseHeaders["X-Dup"], "second");
  EXPECT_EQ(bare.request->status, NetRequestStatus::Succeeded);
  EXPECT_EQ(bare.request->responseHeaders["X-Two"], "42");
  EXPECT_EQ(bare.request->responseHeaders["Content-Length"], "2");
  // count() is used because operator[] would insert the very key whose absence is being checked.
  EXPECT_EQ(bare.request->responseHeaders.count("X-Empty"), 0u)
      << "a key without \": \" is ignored";
  EXPECT_EQ(bare.handler->body(), "ok");
}

TEST_F(NetQueueTransferTest, TransferFailuresEndAsStatuses) {
  NetQueue queue;
  auto timedOut = makeRequest(server_->url("/never"));
  // The path never answers, so the transfer can end only through this limit of 300 ms.
  timedOut.request->timeoutMs = 300;
  timedOut.request->debug = true;
  auto closed = makeRequest(server_->url("/close"));
  // Nothing accepts connections on this port, so the transfer fails before any request is sent.
  auto refused =
      makeRequest("http://127.0.0.1:" + std::to_string(test_support::refusedPort()) + "/refused");
  run(queue, timedOut);
  run(queue, closed);
  run(queue, refused);

  // The classified status, as the handler saw it before answering Fail.
  ASSERT_EQ(timedOut.handler->finishes().size(), 1u);
  // Two statuses are involved. The transfer is first classified as TimedOut and shown to the
  // handler like that; the handler's answer is applied afterwards and leaves Failed in the
  // request. Only the handler's record still holds the first one.
  EXPECT_EQ(timedOut.handler->finishes()[0].status, NetRequestStatus::TimedOut);
  EXPECT_EQ(timedOut.request->status, NetRequestStatus::Failed) << "the handler's Fail decides";
  EXPECT_NE(timedOut.request->error.find("timed out"), std::string::npos)
      << timedOut.request->error;
  EXPECT_TRUE(logged("NetQueue: Action timed out: " + timedOut.request->url));
  EXPECT_TRUE(logged("\tTimeout override in msec: 300"));

  EXPECT_EQ(closed.request->status, NetRequestStatus::Failed);
  EXPECT_EQ(closed.request->responseCode, 0) << "no response is 0, not -100";
  // The log line puts the error text in quotes, then the numeric result in parentheses: 52 for a
  // connection closed without a response.
  EXPECT_TRUE(logged("NetQueue: Action failed with result \"" + closed.request->error +
                     "\" (52) : " + closed.request->url));

  EXPECT_EQ(refused.request->status, NetRequestStatus::Failed);
  EXPECT_EQ(refused.request->responseCode, 0);
  EXPECT_FALSE(refused.request->error.empty());
  // Only the tail of the line is compared, from the closing quote on, so the wording of the error
  // may vary while the result 7 may not.
  EXPECT_TRUE(logged("\" (7) : " + refused.request->url));
}

TEST_F(NetQueueTransferTest, UnknownHostFailsNameResolution) {
  NetQueue queue;
  // The .invalid domain is reserved and never resolves. The request has no handler, so no answer
  // replaces the classified status and it can be read from the request itself.
  auto q = makeRequest("http://no-such-host.invalid/", {}, false);
  run(queue, q);
  EXPECT_EQ(q.request->status, NetRequestStatus::NameResolutionFailed);
  EXPECT_TRUE(logged("NetQueue: Failed to contact DNS servers: http://no-such-host.invalid/"));
}

TEST_F(NetQueueTransferTest, RefusedWritesFailAndAbortFlagAborts) {
  NetQueue queue;
  auto refusing = makeRequest(server_->url("/bytes/1000"));
  // The server answers normally here; the transfer fails because the handler doesn't accept the
  // data it is given.
  refusing.handler->refuseWrites = true;
  // Any answer other than Finalize, Fail and Retry keeps the classified status.
  auto aborted = makeRequest(server_->url("/never"), {-2});
  // The flag lives on the test's stack and is captured by reference. That works because run()
  // waits for the request to end before the test goes on.
  std::atomic<bool> flagged{false};
  aborted.handler->onProgress = [&flagged](NetRequest* request) {
    // exchange() returns the old value, so only the first progress call asks for the abort and
    // later calls leave the request alone.
    if (!flagged.exchange(true)) request->abortRequested = 1;
  };
  run(queue, refusing);
  run(queue, aborted);
  EXPECT_EQ(refusing.request->status, NetRequestStatus::Failed);
  EXPECT_TRUE(logged("NetQueue: Action failed in handler write: " + refusing.request->url));
  // The answer -2 leaves Aborted in place; with Fail it would read Failed, as in the timeout test.
  EXPECT_EQ(aborted.request->status, NetRequestStatus::Aborted);
  EXPECT_TRUE(logged("NetQueue: Action aborted: " + aborted.request->url));
}

TEST_F(NetQueueTransferTest, FinalizeAfterFailureSucceedsAndRequestsWithoutHandlerAreCarried) {
  NetQueue queue;
  // Finalize changes the status only: the request counts as succeeded, yet the response code
  // remains 500.
  auto finalized = makeRequest(server_->url("/status/500"), {zelvik::net::Finalize});
  auto bare = makeRequest(server_->url("/echo/no-handler"), {}, false);
  run(queue, finalized);
  run(queue, bare);
  EXPECT_EQ(finalized.request->status, NetRequestStatus::Succeeded);
  EXPECT_EQ(finalized.request->responseCode, 500);
  EXPECT_EQ(bare.request->status, NetRequestStatus::Succeeded);
  EXPECT_EQ(receivedCount("/echo/no-handler"), 1u);
}

TEST_F(NetQueueTransferTest, RetriedRequestStartsAgainWithClearedResults) {
  NetQueue queue;
  // The answers are used in order: Retry after the first attempt, Fail after the second.
  auto q = makeRequest(server_->url("/status/500"), {zelvik::net::Retry, zelvik::net::Fail});
  struct Seen {
    std::string primaryIp;
    int32_t responseCode;
    size_t headers;
    bool completed;
  };
  // The callbacks and the test body share these variables. The mutex guards the vector, and the
  // counter is atomic so that it can tell the attempts apart.
  std::mutex mutex;
  std::vector<Seen> secondAttempt;
  std::atomic<int> finishes{0};
  // A copy of the future lets the progress callback ask, with a wait of zero seconds, whether
  // completion has already been signalled. A retry must not signal it, or a waiting caller would
  // go on with the results of the first attempt.
  const auto future = q.done;
  q.handler->onFinish = [&finishes](NetRequest*) { ++finishes; };
  q.handler->onProgress = [&](NetRequest* request) {
    // One finish so far means the second attempt is running. Only its first progress call is
    // recorded, because a later one could already see the new response.
    if (finishes == 1) {
      std::lock_guard<std::mutex> lock(mutex);
      if (secondAttempt.empty()) {
        secondAttempt.push_back(
            {request->primaryIp, request->responseCode, request->responseHeaders.size(),
             future.wait_for(std::chrono::seconds(0)) == std::future_status::ready});
      }
    }
  };
  run(queue, q);
  ASSERT_EQ(q.handler->finishes().size(), 2u);
  EXPECT_EQ(q.handler->finishes()[0].responseCode, 500);
  ASSERT_EQ(secondAttempt.size(), 1u);
  EXPECT_EQ(secondAttempt[0].primaryIp, "");
  // -100 is the value before any result; 500 here would be left over from the first attempt.
  EXPECT_EQ(secondAttempt[0].responseCode, -100);
  EXPECT_EQ(secondAttempt[0].headers, 0u);
  EXPECT_FALSE(secondAttempt[0].completed);
  EXPECT_TRUE(logged("Action should retry: " + q.request->url));
  EXPECT_EQ(q.request->status, NetRequestStatus::Failed);
}

TEST_F(NetQueueTransferTest, FailedPrimaryHostIsRetriedOnTheFallbackHost) {
  const auto saved = zelvik::net::migrationHostPairs();
  // A local port that refuses connections plays the primary host, so the first attempt fails
  // quickly.
  const std::string dead = "127.0.0.1:" + std::to_string(test_support::refusedPort());
  // Each pair is primary host, then fallback host. The first pair leads from the refusing port to
  // the test server; the second has no part in this request.
  zelvik::net::setMigrationHostPairs(
      {{{dead, server_->hostAndPort()}, {"legacy-meta.invalid", "new-meta.invalid"}}});
  {
    // The block destroys the queue before the host pairs are set again.
    NetQueue queue;
    auto q = makeRequest("http://" + dead + "/echo/migrated");
    run(queue, q);
    EXPECT_EQ(q.request->status, NetRequestStatus::Succeeded);
    // The request's own URL is rewritten: the host and port are exchanged, the path /echo/migrated
    // stays.
    EXPECT_EQ(q.request->url, server_->url("/echo/migrated"));
    // The handler is told about both attempts, the failed one first. The server sees only the
    // second, hence the count of one below.
    ASSERT_EQ(q.handler->finishes().size(), 2u);
    EXPECT_EQ(q.handler->finishes()[0].status, NetRequestStatus::Failed);
    EXPECT_EQ(receivedCount("/echo/migrated"), 1u);
  }
  zelvik::net::setMigrationHostPairs(saved);
}

TEST_F(NetQueueTransferTest, RedirectsStayOnHttpAndEnd) {
  NetQueue queue;
  auto followed = makeRequest(server_->url("/redirect?to=/echo/redirected"));
  auto otherScheme = makeRequest(server_->url("/redirect?to=ftp://127.0.0.1/file"));
  auto loop = makeRequest(server_->url("/loop"));
  run(queue, followed);
  run(queue, otherScheme);
  run(queue, loop);
  EXPECT_EQ(followed.request->status, NetRequestStatus::Succeeded);
  EXPECT_EQ(receivedCount("/echo/redirected"), 1u);
  EXPECT_EQ(otherScheme.request->status, NetRequestStatus::Failed);
  EXPECT_EQ(loop.request->status, NetRequestStatus::Failed);
  // 1 + 30 = 31 requests arrive, so the limit counts the redirects and not the requests. The
  // transfer then ends with the result 47.
  EXPECT_EQ(receivedCount("/loop"), 31u) << "the first request and 30 redirects";
  EXPECT_TRUE(logged("\" (47) : " + loop.request->url));
}

TEST_F(NetQueueTransferTest, DebugAndTimingDetails) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  NetQueue queue;
  auto q = makeRequest(server_->url("/hold/debug"));
  q.request->debug = true;
  q.request->measureTime = true;
  q.request->headers = {{"X-Shown", "yes"}};
  const auto queuedAt = Clock::now();
  // Queued directly, not through run(): run() would wait for the end of a request that the server
  // holds until release() is called further down.
  queue.queue_action(q.request);
  ASSERT_TRUE(server_->waitForHeld(1));
  // The transfer began before the server held it and ends after its release.
  const auto heldAt = Clock::now();
  std::this_thread::sleep_for(milliseconds(100));
  const auto releasedAt = Clock::now();
  ASSERT_EQ(server_->release(), 1);
  ASSERT_TRUE(q.wait());
  const auto doneAt = Clock::now();

  EXPECT_TRUE(logged("NetQueue: Action debug details (" + q.request->url + "):"));
  EXPECT_TRUE(logged("NetQueue: Action finished debug details: " + q.request->url +
                     "\n\tResponse code: 200"));
  // The hold lies wholly inside the transfer, and the transfer wholly inside the span from queuing
  // to completion. The two spans are therefore a lower and an upper bound for the elapsed time,
  // about 100 ms at least, whatever the speed of the machine.
  EXPECT_GE(q.request->elapsedMs,
            std::chrono::duration_cast<milliseconds>(releasedAt - heldAt).count());
  EXPECT_LE(q.request->elapsedMs,
            std::chrono::duration_cast<milliseconds>(doneAt - queuedAt).count());
  // Start time and bounds come from the steady clock, so they can be compared directly.
  EXPECT_GE(q.request->startTime, queuedAt);
  EXPECT_LE(q.request->startTime, heldAt);
}

}  // namespace
}  // namespace netqueue_test
