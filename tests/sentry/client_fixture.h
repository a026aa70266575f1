#pragma once

// Shared pieces of the crash-report client tests: a report server of their
// own on 127.0.0.1 (HTTPS with a test CA that the client's queue trusts) that
// records every post, and a fixture that captures log lines.

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/TestCa.h"

namespace test_support {
class ChildProcess;
}

namespace client_test {

constexpr auto kWait = std::chrono::seconds(30);
// A client key as the build constants hold it: 32 hexadecimal digits.
inline const std::string kKey = "0123456789abcdef0123456789abcdef";

// One request as the report server received it.
struct ReceivedPost {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The body parsed; null when it is no JSON.
  Json::Value json;

  // Every value of the header, its name compared without regard to case.
  std::vector<std::string> header(std::string_view name) const;
};

// tests/servers/report_server.py over HTTPS on an ephemeral port; stopped on
// destruction. Failures to start or to talk to it fail the current test.
class ReportServer {
 public:
  ReportServer(const std::string& certFile, const std::string& keyFile);
  ~ReportServer();
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  // "127.0.0.1:<port>": the client's report host.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Queues the answer to the next request: {"status", "headers": [[n, v]],
  // "body"}, {"never": true}, {"close": true} or with "hold": true.
  void answer(const Json::Value& answer);
  void answer(int status, std::vector<std::pair<std::string, std::string>> headers = {},
              const std::string& body = "");
  // Lets every held answer go.
  void release();
  std::vector<ReceivedPost> requests();
  // Polls until at least count requests arrived; false on time-out.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = kWait);

 private:
  std::optional<Json::Value> command(const std::string& text);

  std::unique_ptr<test_support::ChildProcess> process_;
  int port_ = 0;
};

// Waits until condition holds; false on time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWait);

// Sets up the network library and a test CA for the suite; per test the
// client queues trust it, the network counts as present and log lines are
// captured.
class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A report server certified by the suite's CA.
  static std::unique_ptr<ReportServer> startServer();

  std::vector<std::string> lines() const;
  void clearLines();
  // The captured lines that contain text, each from just after it.
  std::vector<std::string> linesAfter(std::string_view text) const;
  // Waits for a line that contains text; the rest of the first such line.
  std::optional<std::string> waitForLine(std::string_view text,
                                         std::chrono::milliseconds timeout = kWait) const;

  static test_support::TestCa* ca_;

 private:
  mutable std::mutex linesMutex_;
  std::vector<std::string> captured_;
};

}  // namespace client_test
