#pragma once

// Shared pieces of the request-queue tests: a fixture that captures log lines
// and answers network presence, and a handler that records what the queue
// did with it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/LogSystem.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/NetworkPresence.h"
#include "net/curlwrap.h"

namespace netqueue_test {

using zelvik::net::NetHandler;
using zelvik::net::NetQueue;
using zelvik::net::NetRequest;
using zelvik::net::NetRequestMethod;
using zelvik::net::NetRequestStatus;

constexpr auto kWait = std::chrono::seconds(30);

// What one finish call saw.
struct FinishCall {
  NetRequestStatus status;
  int32_t responseCode;
  std::string error;
  std::string url;
  std::thread::id thread;
};

// Records every call. finish answers the scripted answers in turn, then
// NetHandler's default. Thread-safe.
class RecordingHandler : public NetHandler {
 public:
  explicit RecordingHandler(std::vector<int> answers = {}) : answers_(std::move(answers)) {}

  int finish(NetRequest* request) override {
    std::function<void(NetRequest*)> hook;
    std::optional<int> answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishes_.push_back({request->status, request->responseCode, request->error, request->url,
                           std::this_thread::get_id()});
      if (next_ < answers_.size()) answer = answers_[next_++];
      hook = onFinish;
    }
    if (hook) hook(request);
    return answer ? *answer : NetHandler::finish(request);
  }

  int write(NetRequest*, const char* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    body_.append(data, size);
    return refuseWrites ? 1 : 0;
  }

  void progress(NetRequest* request, long long, long long) override {
    std::function<void(NetRequest*)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = onProgress;
    }
    if (hook) hook(request);
  }

  std::vector<FinishCall> finishes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finishes_;
  }
  std::string body() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return body_;
  }

  // Set before the request is queued.
  bool refuseWrites = false;
  std::function<void(NetRequest*)> onFinish;
  std::function<void(NetRequest*)> onProgress;

 private:
  mutable std::mutex mutex_;
  std::vector<int> answers_;
  size_t next_ = 0;
  std::vector<FinishCall> finishes_;
  std::string body_;
};

// A request and the future of its completion.
struct Queued {
  std::shared_ptr<NetRequest> request;
  std::shared_ptr<RecordingHandler> handler;
  std::shared_future<void> done;

  bool wait(std::chrono::seconds timeout = kWait) const {
    return done.wait_for(timeout) == std::future_status::ready;
  }
  bool ready() const { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

// A request for url with a RecordingHandler (unless withHandler is false).
inline Queued makeRequest(const std::string& url, std::vector<int> answers = {},
                          bool withHandler = true) {
  Queued q;
  q.request = std::make_shared<NetRequest>(url);
  if (withHandler) {
    q.handler = std::make_shared<RecordingHandler>(std::move(answers));
    q.request->setHandler(q.handler);
  }
  q.done = q.request->completion.get_future().share();
  return q;
}

class NetQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(zelvik::net::initialize()); }

  void SetUp() override {
    setNetwork(true);
    logging::setLogHandler([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(linesMutex_);
      lines_.emplace_back(line);
    });
  }

  void TearDown() override {
    zelvik::net::testing::setNetworkPresence(std::nullopt);
    logging::setLogHandler([](std::string_view) {});
  }

  // Presence as the queues built from now on see it (a queue keeps an
  // answer for 30 seconds).
  void setNetwork(bool present) { zelvik::net::testing::setNetworkPresence(present); }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return lines_;
  }

  // The captured lines that contain `text`, each from just after it.
  std::vector<std::string> linesAfter(std::string_view text) const {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      const size_t at = line.find(text);
      if (at != std::string::npos) found.push_back(line.substr(at + text.size()));
    }
    return found;
  }

  bool logged(std::string_view text) const { return !linesAfter(text).empty(); }

  // Waits until `condition` holds; false on time-out.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::seconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  mutable std::mutex linesMutex_;
  std::vector<std::string> lines_;
};

}  // namespace netqueue_test
