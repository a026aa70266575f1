// The queue's order of starts, its limit of six transfers, requests turned
// away without network, and shutdown.

#include <gtest/gtest.h>

#include <algorithm>

#include "net/HostMigration.h"
#include "net/netqueue_fixture.h"
#include "support/HttpTestServer.h"

namespace netqueue_test {
namespace {

using test_support::HttpTestServer;

// Drives a NetQueue against a local test server, or with the network switched off, and reads the
// order of events from the queue's log. The two helpers return the URLs that follow fixed log
// texts, so rewording those messages breaks these tests. Paths under /hold/ keep a transfer
// running until the server releases it, which lets a test fill the slots and free them one by one.
// Where the end of the queue matters, it lives in an inner block and the later steps run once its
// destructor has returned.
class NetQueueSchedulingTest : public NetQueueTest {
 protected:
  std::vector<std::string> starts() const { return linesAfter("NetQueue: Starting net action "); }
  std::vector<std::string> turnedAway() const {
    return linesAfter("NetQueue: No connection available for ");
  }
};

TEST_F(NetQueueSchedulingTest, RequestsStartInQueueOrder) {
  HttpTestServer server;
  NetQueue queue;
  std::vector<Queued> requests;
  for (int i = 0; i < 3; ++i)
    requests.push_back(makeRequest(server.url("/echo/" + std::to_string(i))));
  for (auto& q : requests) queue.queue_action(q.request);
  for (auto& q : requests) ASSERT_TRUE(q.wait());
  // Compares starts, not completions: the three transfers may overlap and finish in any order.
  EXPECT_EQ(starts(), (std::vector<std::string>{server.url("/echo/0"), server.url("/echo/1"),
                                                server.url("/echo/2")}));
}

TEST_F(NetQueueSchedulingTest, AtMostSixRunAndTheRestFollowInQueueOrder) {
  HttpTestServer server;
  NetQueue queue;
  std::vector<Queued> requests;
  std::vector<std::string> urls;
  for (int i = 0; i < 8; ++i) {
    urls.push_back(server.url("/hold/" + std::to_string(i)));
    requests.push_back(makeRequest(urls.back()));
  }
  for (auto& q : requests) queue.queue_action(q.request);

  ASSERT_TRUE(server.waitForHeld(6));
  // Reaching six held does not show that a seventh stays out. The pause gives a surplus transfer
  // time to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.stats().held, 6);
  EXPECT_EQ(starts(), std::vector<std::string>(urls.begin(), urls.begin() + 6));

  // Each answer let go frees one slot for the next request in line.
  ASSERT_EQ(server.release(1), 1);
  // The request count is awaited first because only the seventh arrival can satisfy it. A held
  // count of six alone might still be the one from before the release.
  ASSERT_TRUE(server.waitForRequests(7));
  ASSERT_TRUE(server.waitForHeld(6));
  EXPECT_EQ(starts(), std::vector<std::string>(urls.begin(), urls.begin() + 7));
  ASSERT_EQ(server.release(1), 1);
  ASSERT_TRUE(server.waitForRequests(8));
  ASSERT_TRUE(server.waitForHeld(6));

  // Both waiting requests have started by now, so one release without a count lets all six
  // remaining answers go.
  server.release();
  for (auto& q : requests) {
    ASSERT_TRUE(q.wait());
    EXPECT_EQ(q.request->status, NetRequestStatus::Succeeded);
  }
  // The peak over the whole test also catches a brief seventh transfer that the pause above could
  // have missed.
  EXPECT_EQ(server.stats().maxHeld, 6);
  EXPECT_EQ(starts(), urls);
}

// Five held transfers leave a single slot, so what runs in it shows the order of the line.
TEST_F(NetQueueSchedulingTest, RetriedRequestJoinsTheEndOfTheLine) {
  HttpTestServer server;
  NetQueue queue;
  std::vector<Queued> holds;
  for (int i = 0; i < 5; ++i)
    holds.push_back(makeRequest(server.url("/hold/" + std::to_string(i))));
  // The handler answers Retry to the first failure and Fail to the second, so this request starts
  // exactly twice.
  auto retried = makeRequest(server.url("/status/500"), {zelvik::net::Retry, zelvik::net::Fail});
  auto b = makeRequest(server.url("/hold/b"));
  auto c = makeRequest(server.url("/hold/c"));
  for (auto& q : holds) queue.queue_action(q.request);
  queue.queue_action(retried.request);
  queue.queue_action(b.request);
  queue.queue_action(c.request);

  // The failed attempt frees the one slot: b was queued before the retry.
  ASSERT_TRUE(server.waitForHeld(6));
  // Time for c or the retry to start wrongly; with five holds and b running, neither may have a
  // slot yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) expected.push_back(server.url("/hold/" + std::to_string(i)));
  expected.push_back(retried.request->url);
  expected.push_back(b.request->url);
  EXPECT_EQ(starts(), expected);

  server.release();
  // Nine starts are five holds, b, c and two attempts of the retried request.
  ASSERT_TRUE(eventually([&] { return starts().size() == 9; }));
  // c must be held before the next release, or that release would miss it and c would never
  // finish.
  ASSERT_TRUE(server.waitForHeld(1)) << "c";
  server.release();
  for (auto* q : {&retried, &b, &c}) ASSERT_TRUE(q->wait());
  expected.push_back(c.request->url);
  expected.push_back(retried.request->url);
  EXPECT_EQ(starts(), expected);
  EXPECT_EQ(retried.request->status, NetRequestStatus::Failed);
  server.release();
}

// A request turned away still gets its handler's finish call and its completion, but it must never
// reach the point of starting, which the empty starts() at the end confirms.
TEST_F(NetQueueSchedulingTest, WithoutNetworkRequestsAreTurnedAwayAndRetriesComeFirstNextPass) {
  setNetwork(false);
  NetQueue queue;
  std::vector<Queued> plain;
  for (int i = 0; i < 3; ++i)
    plain.push_back(makeRequest("http://127.0.0.1:9/plain/" + std::to_string(i)));
  for (auto& q : plain) queue.queue_action(q.request);
  for (auto& q : plain) {
    ASSERT_TRUE(q.wait());
    EXPECT_EQ(q.request->status, NetRequestStatus::NoConnection);
    EXPECT_EQ(q.request->error, "No network connection available");
    ASSERT_EQ(q.handler->finishes().size(), 1u);
  }

  // Retries until told to stop, so it is offered in every pass.
  auto retrying = makeRequest("http://127.0.0.1:9/retrying");
  std::atomic<bool> keepRetrying{true};
  std::promise<void> firstTurnAway;
  std::atomic<int> calls{0};
  // finish runs on the queue's worker while the test thread changes the flag, hence the atomics.
  // The promise is set on the first call only, because setting it twice would throw.
  struct Retrier : RecordingHandler {
    std::atomic<bool>* keep;
    std::promise<void>* first;
    std::atomic<int>* calls;
    int finish(NetRequest* request) override {
      RecordingHandler::finish(request);
      if (++*calls == 1) first->set_value();
      return *keep ? zelvik::net::Retry : zelvik::net::Fail;
    }
  };
  auto retrier = std::make_shared<Retrier>();
  retrier->keep = &keepRetrying;
  retrier->first = &firstTurnAway;
  retrier->calls = &calls;
  // Replaces the handler that makeRequest installed, and must happen before the request is queued.
  retrying.request->setHandler(retrier);
  queue.queue_action(retrying.request);
  // Makes sure the request has been turned away once before the later one is queued, so that the
  // two meet in a subsequent pass.
  firstTurnAway.get_future().wait();
  auto later = makeRequest("http://127.0.0.1:9/later");
  queue.queue_action(later.request);
  ASSERT_TRUE(later.wait());
  keepRetrying = false;
  // The queue was declared before the flag, promise and counter and so outlives them. The request
  // must have ended before they go, since its handler points to them.
  ASSERT_TRUE(retrying.wait());

  const auto away = turnedAway();
  const auto laterAt = std::find(away.begin(), away.end(), later.request->url);
  ASSERT_NE(laterAt, away.end());
  // Three plain requests and the first turn-away take places 0 to 3, and the retry offered ahead
  // of later takes at least place 4, so later is at 5 or beyond. There is no upper bound because
  // the number of passes in between varies.
  ASSERT_GE(laterAt - away.begin(), 5);
  EXPECT_EQ(*(laterAt - 1), retrying.request->url)
      << "the set-aside request is offered first in later's pass";
  EXPECT_EQ(std::vector<std::string>(away.begin(), away.begin() + 4),
            (std::vector<std::string>{plain[0].request->url, plain[1].request->url,
                                      plain[2].request->url, retrying.request->url}));
  // The handler's final Fail does not turn the status into Failed; the cause, NoConnection, stays.
  EXPECT_EQ(retrying.request->status, NetRequestStatus::NoConnection);
  EXPECT_EQ(later.request->status, NetRequestStatus::NoConnection);
  EXPECT_TRUE(starts().empty());
}

TEST_F(NetQueueSchedulingTest, WithoutNetworkAMigrationHostIsSetAsideOnceOnItsFallback) {
  // The pairs are global to the process, so they are put back at the end, after the inner block
  // has destroyed the queue that uses them.
  const auto saved = zelvik::net::migrationHostPairs();
  zelvik::net::setMigrationHostPairs(
      {{{"legacy.invalid", "new.invalid"}, {"legacy-meta.invalid", "new-meta.invalid"}}});
  setNetwork(false);
  {
    NetQueue queue;
    auto q = makeRequest("http://legacy.invalid/file");
    queue.queue_action(q.request);
    ASSERT_TRUE(q.wait());
    EXPECT_EQ(q.request->status, NetRequestStatus::NoConnection);
    EXPECT_EQ(q.request->url, "http://new.invalid/file");
    const auto finishes = q.handler->finishes();
    // Two finishes without a scripted Retry: the first turn-away moves the request to the fallback
    // host and sets it aside, the second ends it. The fallback has no further replacement, so this
    // cannot loop.
    ASSERT_EQ(finishes.size(), 2u);
    EXPECT_EQ(finishes[0].url, "http://legacy.invalid/file");
    EXPECT_EQ(finishes[1].url, "http://new.invalid/file");
  }
  zelvik::net::setMigrationHostPairs(saved);
}

TEST_F(NetQueueSchedulingTest, ShutdownAbortsRunningAndQueuedRequests) {
  HttpTestServer server;
  std::vector<Queued> requests;
  std::mutex orderMutex;
  std::vector<int> finishOrder;
  for (int i = 0; i < 9; ++i) {
    requests.push_back(makeRequest(server.url("/hold/" + std::to_string(i))));
    requests.back().request->measureTime = true;
    // The index is captured by value because each handler needs its own number, while the list and
    // its mutex are shared by reference.
    requests.back().handler->onFinish = [&, i](NetRequest*) {
      std::lock_guard<std::mutex> lock(orderMutex);
      finishOrder.push_back(i);
    };
  }
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  const auto queuedAt = Clock::now();
  Clock::time_point heldAt;
  Clock::time_point shutdownAt;
  {
    // The end of this block is the step under test: the destructor shuts the queue down with six
    // requests running and three waiting.
    NetQueue queue;
    for (auto& q : requests) queue.queue_action(q.request);
    ASSERT_TRUE(server.waitForHeld(6));
    // The running ones began before the server held them and end after this.
    heldAt = Clock::now();
    std::this_thread::sleep_for(milliseconds(100));
    shutdownAt = Clock::now();
  }
  const auto doneAt = Clock::now();
  for (auto& q : requests) {
    // Checked without waiting, since the destructor may return only when every request is
    // complete.
    ASSERT_TRUE(q.ready());
    EXPECT_EQ(q.request->status, NetRequestStatus::Aborted);
    ASSERT_EQ(q.handler->finishes().size(), 1u);
    // Even though this thread triggers the shutdown, the handlers run on another one.
    EXPECT_NE(q.handler->finishes()[0].thread, std::this_thread::get_id());
  }
  for (int i = 0; i < 6; ++i) {
    // Scheduling makes the exact time unknown, so it is bounded: at least the pause of about 100
    // ms, at most the span from queueing to the end of the destructor.
    EXPECT_GE(requests[i].request->elapsedMs,
              std::chrono::duration_cast<milliseconds>(shutdownAt - heldAt).count());
    EXPECT_LE(requests[i].request->elapsedMs,
              std::chrono::duration_cast<milliseconds>(doneAt - queuedAt).count());
  }
  for (int i = 6; i < 9; ++i) EXPECT_EQ(requests[i].request->elapsedMs, 0) << "never started";
  // Running ones in start order, then queued ones from the most recent.
  EXPECT_EQ(finishOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 7, 6}));
  EXPECT_EQ(linesAfter("NetQueue: Aborting (6) in progress requests").size(), 1u);
  EXPECT_EQ(linesAfter("NetQueue: Aborting (3) queued requests").size(), 1u);
  for (const char* text :
       {"NetQueue: Initiating shutdown.", "NetQueue: Waiting for worker thread to finish...",
        "NetQueue: Worker thread shutting down.", "NetQueue: Done."}) {
    EXPECT_TRUE(logged(text)) << text;
  }
}

TEST_F(NetQueueSchedulingTest, StoppedQueueRefusesOnTheCallingThread) {
  NetQueue queue;
  queue.shutdown();
  auto q = makeRequest("http://127.0.0.1:9/refused");
  queue.queue_action(q.request);
  // No wait here: refusal has to be complete when queue_action returns, as no worker is left to do
  // it later.
  ASSERT_TRUE(q.ready()) << "finished before queue_action returned";
  EXPECT_EQ(q.request->status, NetRequestStatus::Aborted);
  ASSERT_EQ(q.handler->finishes().size(), 1u);
  EXPECT_EQ(q.handler->finishes()[0].thread, std::this_thread::get_id());

  auto bare = makeRequest("http://127.0.0.1:9/bare", {}, false);
  queue.queue_action(bare.request);
  EXPECT_TRUE(bare.ready());

  // A repeated shutdown is allowed. It logs its start again, then finds no thread, as the first
  // call already ended it; hence two lines of one kind and one of the other. They are counted
  // before the destructor can add its own.
  queue.shutdown();
  EXPECT_EQ(linesAfter("NetQueue: Initiating shutdown.").size(), 2u);
  EXPECT_EQ(linesAfter("NetQueue: No thread currently running").size(), 1u);
}

TEST_F(NetQueueSchedulingTest, QueueWithoutTransferMachineryRefusesEveryRequest) {
  // Take the set-up flag down without cleaning libcurl up: the forwarders
  // then answer as before the set-up, so the worker gets no multi handle.
  const auto saved = CurlWrap::testing::setGlobalHooks({[](long) { return CURLE_OK; }, [] {},
                                                        [](void (*)()) { return 0; },
                                                        std::chrono::milliseconds(100)});
  CurlWrap::teardown();
  {
    NetQueue queue;
    auto q = makeRequest("http://127.0.0.1:9/never-sent");
    queue.queue_action(q.request);
    // Ready without a wait, as with a stopped queue: the request is refused instead of waiting for
    // a worker that cannot serve it.
    EXPECT_TRUE(q.ready());
    EXPECT_EQ(q.request->status, NetRequestStatus::Aborted);
    ASSERT_EQ(q.handler->finishes().size(), 1u);
    EXPECT_TRUE(logged("NetQueue: Could not create the transfer machinery"));
    EXPECT_EQ(CurlWrap::multi_wakeup(nullptr), CURLM_BAD_HANDLE);
  }
  // The order matters: the set-up flag is raised again while the stub hooks are in place, so
  // libcurl, which was never cleaned up, is not initialised a second time. Only then do the saved
  // hooks return.
  EXPECT_TRUE(CurlWrap::initialize());
  CurlWrap::testing::setGlobalHooks(saved);
}

}  // namespace
}  // namespace netqueue_test
