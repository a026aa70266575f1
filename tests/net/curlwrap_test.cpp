#include "net/curlwrap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/NetworkPresence.h"

namespace {

// Counts the process-level calls; the global init can be made to fail.
struct HookCounts {
  static inline std::atomic<int> inits{0};
  static inline std::atomic<int> cleanups{0};
  static inline std::atomic<int> exitRegistrations{0};
  static inline std::atomic<bool> failInit{false};
  // Set by the test thread once its libcurl call has returned.
  static inline std::atomic<bool> callReturned{false};
  // Whether a forwarder call was under way when the clean-up ran; exact only
  // while no call starts after the teardown has begun.
  static inline std::atomic<bool> cleanupSawCallRunning{false};

  static CURLcode init(long flags) {
    ++inits;
    if (failInit) return CURLE_FAILED_INIT;
    return curl_global_init(flags);
  }
  // Keeps libcurl's real state: the other tests of this program still use it.
  static void cleanup() {
    ++cleanups;
    if (CurlWrap::testing::callsInProgress() != 0) cleanupSawCallRunning = true;
  }
  static int registerAtExit(void (*)()) {
    ++exitRegistrations;
    return 0;
  }
  static void reset() {
    inits = 0;
    cleanups = 0;
    exitRegistrations = 0;
    failInit = false;
    callReturned = true;
    cleanupSawCallRunning = false;
  }
};

// Runs each test from the not-set-up state with counting hooks and leaves
// libcurl set up again for the rest of the program.
class CurlWrapSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    CurlWrap::teardown();
    HookCounts::reset();
    saved_ = CurlWrap::testing::setGlobalHooks({HookCounts::init, HookCounts::cleanup,
                                                HookCounts::registerAtExit,
                                                std::chrono::milliseconds(3000)});
  }
  void TearDown() override {
    CurlWrap::teardown();
    CurlWrap::testing::setGlobalHooks(saved_);
    ASSERT_TRUE(CurlWrap::initialize());
  }
  CurlWrap::testing::GlobalHooks saved_{};
};

TEST_F(CurlWrapSetup, ForwardersAnswerAsNotSetUpWithoutTouchingLibcurl) {
  EXPECT_EQ(CurlWrap::multi_init(), nullptr);
  EXPECT_EQ(CurlWrap::easy_init(), nullptr);

  // Handles that are not real: a forwarder that called libcurl with them would crash.
  auto* multi = reinterpret_cast<CURLM*>(0x10);
  auto* easy = reinterpret_cast<CURL*>(0x20);

  int running = 7;
  EXPECT_EQ(CurlWrap::multi_perform(multi, &running), CURLM_BAD_HANDLE);
  EXPECT_EQ(running, 0);
  int numfds = 7;
  EXPECT_EQ(CurlWrap::multi_wait(multi, nullptr, 0, 1000, &numfds), CURLM_BAD_HANDLE);
  EXPECT_EQ(numfds, -1);
  numfds = 7;
  EXPECT_EQ(CurlWrap::multi_poll(multi, nullptr, 0, 1000, &numfds), CURLM_BAD_HANDLE);
  EXPECT_EQ(numfds, -1);
  int messages = 7;
  EXPECT_EQ(CurlWrap::multi_info_read(multi, &messages), nullptr);
  EXPECT_EQ(messages, 0);
  int maxFd = 7;
  EXPECT_EQ(CurlWrap::multi_fdset(multi, nullptr, nullptr, nullptr, &maxFd), CURLM_BAD_HANDLE);
  EXPECT_EQ(maxFd, -1);
  long timeout = 0;
  EXPECT_EQ(CurlWrap::multi_timeout(multi, &timeout), CURLM_BAD_HANDLE);
  EXPECT_EQ(CurlWrap::multi_add_handle(multi, easy), CURLM_BAD_HANDLE);
  EXPECT_EQ(CurlWrap::multi_remove_handle(multi, easy), CURLM_BAD_HANDLE);
  EXPECT_EQ(CurlWrap::multi_cleanup(multi), CURLM_BAD_HANDLE);

  // Null out-parameters are allowed.
  EXPECT_EQ(CurlWrap::multi_perform(multi, nullptr), CURLM_BAD_HANDLE);
  EXPECT_EQ(CurlWrap::multi_info_read(multi, nullptr), nullptr);

  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1/"), CURLE_FAILED_INIT);
  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L), CURLE_FAILED_INIT);
  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, 10LL), CURLE_FAILED_INIT);
  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr)),
            CURLE_FAILED_INIT);
  EXPECT_EQ(CurlWrap::easy_perform(easy), CURLE_FAILED_INIT);
  long code = 0;
  EXPECT_EQ(CurlWrap::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code), CURLE_FAILED_INIT);
  CurlWrap::easy_reset(easy);
  CurlWrap::easy_cleanup(easy);
  EXPECT_EQ(CurlWrap::slist_append(nullptr, "a:b"), nullptr);
  CurlWrap::slist_free_all(reinterpret_cast<curl_slist*>(0x30));
  EXPECT_EQ(CurlWrap::version_info(CURLVERSION_NOW), nullptr);

  EXPECT_EQ(HookCounts::inits, 0);
}

TEST_F(CurlWrapSetup, FailedInitializeRegistersNothingAndIsTriedAgain) {
  HookCounts::failInit = true;
  EXPECT_FALSE(CurlWrap::initialize());
  EXPECT_FALSE(zelvik::net::initialize());
  EXPECT_EQ(HookCounts::inits, 2);
  EXPECT_EQ(HookCounts::exitRegistrations, 0);
  EXPECT_EQ(CurlWrap::multi_init(), nullptr);
  EXPECT_EQ(CurlWrap::easy_init(), nullptr);

  HookCounts::failInit = false;
  EXPECT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(HookCounts::inits, 3);
  CURL* easy = CurlWrap::easy_init();
  ASSERT_NE(easy, nullptr);
  CurlWrap::easy_cleanup(easy);
}

TEST_F(CurlWrapSetup, InitializeRunsTheGlobalSetUpOnceAndRegistersTheExitHandlerOnce) {
  EXPECT_TRUE(zelvik::net::initialize());
  EXPECT_TRUE(zelvik::net::initialize());
  EXPECT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(HookCounts::inits, 1);
  // The exit handler is registered once per process, whoever set up first.
  EXPECT_LE(HookCounts::exitRegistrations, 1);

  CurlWrap::teardown();
  EXPECT_EQ(HookCounts::cleanups, 1);
  CurlWrap::teardown();
  EXPECT_EQ(HookCounts::cleanups, 1);

  // Set up again after a teardown: no second exit registration.
  const int registrations = HookCounts::exitRegistrations;
  EXPECT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(HookCounts::inits, 2);
  EXPECT_EQ(HookCounts::exitRegistrations, registrations);
}

TEST_F(CurlWrapSetup, SetUpForwardersReachLibcurl) {
  ASSERT_TRUE(CurlWrap::initialize());
  CURLM* multi = CurlWrap::multi_init();
  ASSERT_NE(multi, nullptr);
  CURL* easy = CurlWrap::easy_init();
  ASSERT_NE(easy, nullptr);
  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L), CURLE_OK);
  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, 5LL), CURLE_OK);
  int marker = 0;
  EXPECT_EQ(CurlWrap::easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(&marker)), CURLE_OK);
  void* stored = nullptr;
  EXPECT_EQ(CurlWrap::easy_getinfo(easy, CURLINFO_PRIVATE, &stored), CURLE_OK);
  EXPECT_EQ(stored, &marker);

  curl_slist* list = CurlWrap::slist_append(nullptr, "X-One:1");
  ASSERT_NE(list, nullptr);
  list = CurlWrap::slist_append(list, "X-Two:2");
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->data, "X-Two:2");
  CurlWrap::slist_free_all(list);

  EXPECT_EQ(CurlWrap::multi_add_handle(multi, easy), CURLM_OK);
  EXPECT_EQ(CurlWrap::multi_remove_handle(multi, easy), CURLM_OK);
  CurlWrap::easy_cleanup(easy);
  EXPECT_EQ(CurlWrap::multi_cleanup(multi), CURLM_OK);

  curl_version_info_data* version = CurlWrap::version_info(CURLVERSION_NOW);
  ASSERT_NE(version, nullptr);
  EXPECT_GE(version->version_num, 0x072C00u);
}

TEST_F(CurlWrapSetup, AfterTeardownMultiInfoReadAnswersNullAndNoMessages) {
  ASSERT_TRUE(CurlWrap::initialize());
  CURLM* multi = CurlWrap::multi_init();
  ASSERT_NE(multi, nullptr);
  CurlWrap::teardown();

  int messages = 5;
  EXPECT_EQ(CurlWrap::multi_info_read(multi, &messages), nullptr);
  EXPECT_EQ(messages, 0);

  ASSERT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(CurlWrap::multi_cleanup(multi), CURLM_OK);
}

// A call that stays inside libcurl until the test lets it go, on a multi
// handle of its own: a poll (which the teardown may wake) or a wait on a pipe
// (which no libcurl wake-up ends, as a call the teardown cannot cut short).
class CallInsideLibcurl {
 public:
  enum class Kind { Poll, Wait };

  CallInsideLibcurl(CURLM* multi, Kind kind) : multi_(multi), kind_(kind) {
    HookCounts::callReturned = false;
    if (kind_ == Kind::Wait && pipe(pipe_) != 0) ADD_FAILURE() << "no pipe";
    worker_ = std::thread([this] {
      int numfds = 0;
      if (kind_ == Kind::Poll) {
        CurlWrap::multi_poll(multi_, nullptr, 0, 60'000, &numfds);
      } else {
        curl_waitfd readable{pipe_[0], CURL_WAIT_POLLIN, 0};
        CurlWrap::multi_wait(multi_, &readable, 1, 60'000, &numfds);
      }
      HookCounts::callReturned = true;
    });
  }
  ~CallInsideLibcurl() {
    release();
    for (int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
  }

  // Waits until the call has passed the set-up test.
  bool waitUntilInside() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CurlWrap::testing::callsInProgress() == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Ends the call (straight through libcurl: the forwarders may be torn
  // down) and joins it.
  void release() {
    if (!worker_.joinable()) return;
    if (kind_ == Kind::Poll) {
      curl_multi_wakeup(multi_);
    } else if (write(pipe_[1], "x", 1) != 1) {
      ADD_FAILURE() << "could not end the wait";
    }
    worker_.join();
  }

 private:
  CURLM* multi_;
  Kind kind_;
  int pipe_[2] = {-1, -1};
  std::thread worker_;
};

// The crash-report client's worker is never stopped: the teardown at exit must
// not clean up under a call that it is making.
TEST_F(CurlWrapSetup, TeardownWaitsForACallInsideLibcurl) {
  ASSERT_TRUE(CurlWrap::initialize());
  CURLM* multi = CurlWrap::multi_init();
  ASSERT_NE(multi, nullptr);
  {
    CallInsideLibcurl call(multi, CallInsideLibcurl::Kind::Wait);
    ASSERT_TRUE(call.waitUntilInside());
    std::thread teardown([] { CurlWrap::teardown(); });
    // The flag is cleared first: from then on the teardown waits for the call.
    while (CurlWrap::version_info(CURLVERSION_NOW) != nullptr) std::this_thread::yield();
    EXPECT_EQ(HookCounts::cleanups, 0) << "cleaned up under a running call";
    call.release();
    teardown.join();
  }
  EXPECT_EQ(HookCounts::cleanups, 1);
  EXPECT_FALSE(HookCounts::cleanupSawCallRunning);

  ASSERT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(CurlWrap::multi_cleanup(multi), CURLM_OK);
}

TEST_F(CurlWrapSetup, TeardownLeavesLibcurlAloneWhenACallOutlastsItsWait) {
  CurlWrap::testing::setGlobalHooks({HookCounts::init, HookCounts::cleanup,
                                     HookCounts::registerAtExit, std::chrono::milliseconds(50)});
  ASSERT_TRUE(CurlWrap::initialize());
  CURLM* multi = CurlWrap::multi_init();
  ASSERT_NE(multi, nullptr);
  {
    CallInsideLibcurl call(multi, CallInsideLibcurl::Kind::Wait);
    ASSERT_TRUE(call.waitUntilInside());
    CurlWrap::teardown();
    EXPECT_FALSE(HookCounts::callReturned) << "the call ends only when released";
    EXPECT_EQ(HookCounts::cleanups, 0);
    EXPECT_EQ(CurlWrap::multi_init(), nullptr);
  }
  EXPECT_FALSE(HookCounts::cleanupSawCallRunning);

  ASSERT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(CurlWrap::multi_cleanup(multi), CURLM_OK);
}

// The crash-report client's worker idles in a poll with a long timeout: the
// teardown wakes it and cleans up once it has returned, well within the wait.
TEST_F(CurlWrapSetup, TeardownWakesAPollAndCleansUpOnceItHasReturned) {
  ASSERT_TRUE(CurlWrap::initialize());
  CURLM* multi = CurlWrap::multi_init();
  ASSERT_NE(multi, nullptr);
  {
    // Ended only by a wake-up: it outlasts the teardown's wait of 3 s.
    CallInsideLibcurl call(multi, CallInsideLibcurl::Kind::Poll);
    ASSERT_TRUE(call.waitUntilInside());
    CurlWrap::teardown();
    EXPECT_EQ(HookCounts::cleanups, 1) << "the poll was not woken";
    EXPECT_FALSE(HookCounts::cleanupSawCallRunning);
  }
  EXPECT_TRUE(HookCounts::callReturned);

  ASSERT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(CurlWrap::multi_cleanup(multi), CURLM_OK);
}

// A poll that starts around the teardown's wake-ups either sees libcurl torn
// down or is woken: none is left waiting, so every teardown cleans up.
TEST_F(CurlWrapSetup, TeardownRacingTheStartOfAPollAlwaysCleansUp) {
  ASSERT_TRUE(CurlWrap::initialize());
  CURLM* multi = CurlWrap::multi_init();
  ASSERT_NE(multi, nullptr);
  constexpr int kRounds = 200;
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_TRUE(CurlWrap::initialize());
    std::atomic<bool> starting{false};
    std::thread poller([multi, round, &starting] {
      starting = true;
      // Starts the poll from before the teardown to after it, round by round.
      volatile int spins = 0;
      while (spins < (round % 50) * 40) spins = spins + 1;
      // Answers at once when it comes after the teardown, or when woken.
      CurlWrap::multi_poll(multi, nullptr, 0, 60'000, nullptr);
    });
    // Spins rather than yields: the poller is running and the rounds stay close.
    while (!starting) {
    }
    CurlWrap::teardown();
    const bool cleanedUp = HookCounts::cleanups == round;
    // A poll left waiting: end it so that the failure is reported at once.
    if (!cleanedUp) curl_multi_wakeup(multi);
    poller.join();
    ASSERT_TRUE(cleanedUp) << "round " << round;
  }

  ASSERT_TRUE(CurlWrap::initialize());
  EXPECT_EQ(CurlWrap::multi_cleanup(multi), CURLM_OK);
}

// A request queue's worker left running at exit, as the crash-report client's
// is: the teardown cleans up, and the worker then fails requests without
// touching libcurl.
TEST_F(CurlWrapSetup, QueueWorkerLeftRunningFailsRequestsAfterTheTeardown) {
  ASSERT_TRUE(CurlWrap::initialize());
  zelvik::net::testing::setNetworkPresence(true);
  {
    zelvik::net::NetQueue queue;
    CurlWrap::teardown();
    EXPECT_EQ(HookCounts::cleanups, 1);

    auto request = std::make_shared<zelvik::net::NetRequest>("http://127.0.0.1:9/after-teardown");
    std::future<void> done = request->completion.get_future();
    queue.queue_action(request);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(request->status, zelvik::net::NetRequestStatus::Failed);

    // Set up again, so that the queue's multi handle is cleaned up as it stops.
    ASSERT_TRUE(CurlWrap::initialize());
  }
  zelvik::net::testing::setNetworkPresence(std::nullopt);
}

}  // namespace
