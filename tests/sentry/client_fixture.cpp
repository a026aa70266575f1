/*
 * Runs the report server as a child process and talks to it over its standard streams: each
 * command is one line out and one line of JSON back, and the public methods of ReportServer are
 * built on that exchange. The fixture shares one test CA across a suite and collects log lines
 * under a mutex, because client queues log from their own threads. Waiting for requests and for
 * log lines both go through the same polling loop, eventually.
 */
#include "sentry/client_fixture.h"

#include <json/json.h>

#include <sstream>
#include <thread>

#include "logging/LogSystem.h"
#include "net/NetQueue.h"
#include "net/NetworkPresence.h"
#include "net/curlwrap.h"
#include "support/ChildProcess.h"
#include "utils/StringUtils.h"

namespace client_test {

namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(30);

std::optional<Json::Value> parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return std::nullopt;
  return value;
}

// Collects six bits per character and emits a byte once eight are pending. "TWE=" gives 19, 22 and
// 4: after the second, 12 bits hold 1238, and 1238 >> 4 is 77, 'M'; the third yields 97, 'a'. The
// two bits left over are dropped. Old high bits may shift out of the unsigned value, as they have
// already been emitted.
std::string fromBase64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned int bits = 0;
  int count = 0;
  for (const char c : text) {
    const auto at = alphabet.find(c);
    if (at == std::string::npos) continue;  // padding
    bits = (bits << 6) | static_cast<unsigned int>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace

// Keeps the order of arrival and repeated headers, so a test can tell one header from a duplicate;
// empty when there is none.
std::vector<std::string> ReceivedPost::header(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (util::compareNoCase(key, name)) values.push_back(value);
  }
  return values;
}

// Failures are reported without throwing and leave port_ at 0, which the other methods take as
// "not running".
ReportServer::ReportServer(const std::string& certFile, const std::string& keyFile) {
  process_ = std::make_unique<test_support::ChildProcess>(
      std::vector<std::string>{"python3", "-u", ZELVIK_TEST_DIR "/servers/report_server.py",
                               "--cert", certFile, "--key", keyFile});
  if (!process_->running()) {
    ADD_FAILURE() << "cannot start the report server";
    return;
  }
  // The port is known only once the server has printed it; -u keeps Python from holding that line
  // back in a buffer. "PORT 8443" yields 8443.
  const auto line = process_->readLine(kReplyTimeout);
  if (!line || !util::startsWith(*line, "PORT ")) {
    ADD_FAILURE() << "the report server did not report its port";
    return;
  }
  port_ = std::stoi(line->substr(5));
}

// Asks for an orderly end first and reads the reply, then closes the input and waits for the exit.
// Each wait is bounded, so a stuck server cannot block here for good.
ReportServer::~ReportServer() {
  if (port_ != 0 && process_->writeLine("quit")) process_->readLine(std::chrono::seconds(10));
  process_->closeInput();
  process_->wait(std::chrono::seconds(10));
}

// Replies are matched to commands by order alone, so every command must have its reply read, and
// calls must not overlap.
std::optional<Json::Value> ReportServer::command(const std::string& text) {
  if (port_ == 0 || !process_->writeLine(text)) {
    ADD_FAILURE() << "the report server is not running (command " << text << ")";
    return std::nullopt;
  }
  const auto line = process_->readLine(kReplyTimeout);
  if (!line) {
    ADD_FAILURE() << "the report server did not answer " << text;
    return std::nullopt;
  }
  auto json = parseJson(*line);
  if (!json) ADD_FAILURE() << "unreadable answer of the report server: " << *line;
  return json;
}

void ReportServer::answer(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  // Without indentation the JSON stays on one line, as the line-based exchange requires.
  writer["indentation"] = "";
  command("answer " + Json::writeString(writer, value));
}

void ReportServer::answer(int status, std::vector<std::pair<std::string, std::string>> headers,
                          const std::string& body) {
  Json::Value value;
  value["status"] = status;
  // Set explicitly so that no headers are sent as [] rather than null; pairs instead of an object
  // allow repeated names.
  value["headers"] = Json::Value(Json::arrayValue);
  for (const auto& [name, text] : headers) {
    Json::Value pair(Json::arrayValue);
    pair.append(name);
    pair.append(text);
    value["headers"].append(pair);
  }
  value["body"] = body;
  answer(value);
}

void ReportServer::release() { command("release"); }

std::vector<ReceivedPost> ReportServer::requests() {
  std::vector<ReceivedPost> result;
  const auto json = command("requests");
  if (!json || !json->isArray()) return result;
  for (const auto& entry : *json) {
    ReceivedPost post;
    post.method = entry["method"].asString();
    post.path = entry["path"].asString();
    for (const auto& pair : entry["headers"])
      post.headers.emplace_back(pair[0].asString(), pair[1].asString());
    // The body travels as base64 inside the JSON reply. If it does not parse as JSON itself,
    // post.json stays null and the raw body is still available.
    post.body = fromBase64(entry["body"].asString());
    if (auto body = parseJson(post.body)) post.json = *body;
    result.push_back(std::move(post));
  }
  return result;
}

bool ReportServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
  return eventually([&] { return requests().size() >= count; }, timeout);
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. The
// deadline is checked only between tests of the condition, so a slow condition can overrun it.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

test_support::TestCa* ClientTest::ca_ = nullptr;

void ClientTest::SetUpTestSuite() {
  ASSERT_TRUE(zelvik::net::initialize());
  ca_ = new test_support::TestCa("Report Test CA");
  ASSERT_TRUE(ca_->ok());
}

// Also fine when set-up stopped before the CA was made, since deleting null does nothing.
void ClientTest::TearDownTestSuite() {
  delete ca_;
  ca_ = nullptr;
}

// Needs the suite's CA. The log handler captures this fixture, so TearDown has to replace it
// before the fixture is destroyed.
void ClientTest::SetUp() {
  zelvik::net::testing::setNetworkPresence(true);
  zelvik::net::testing::setTrustedCaFile(ca_->caFile());
  logging::setLogHandler([this](std::string_view line) {
    std::lock_guard<std::mutex> lock(linesMutex_);
    captured_.emplace_back(line);
  });
}

void ClientTest::TearDown() {
  // Queues that outlive the test (the process's client) may still log.
  logging::setLogHandler([](std::string_view) {});
  zelvik::net::testing::setNetworkPresence(std::nullopt);
}

std::unique_ptr<ReportServer> ClientTest::startServer() {
  return std::make_unique<ReportServer>(ca_->serverCertFile(), ca_->serverKeyFile());
}

// Returns a copy, so callers can search it without holding the lock while other threads log.
std::vector<std::string> ClientTest::lines() const {
  std::lock_guard<std::mutex> lock(linesMutex_);
  return captured_;
}

void ClientTest::clearLines() {
  std::lock_guard<std::mutex> lock(linesMutex_);
  captured_.clear();
}

std::vector<std::string> ClientTest::linesAfter(std::string_view text) const {
  std::vector<std::string> found;
  for (const auto& line : lines()) {
    const size_t at = line.find(text);
    if (at != std::string::npos) found.push_back(line.substr(at + text.size()));
  }
  return found;
}

// Lines captured before the call count too, and the earliest match wins; call clearLines first to
// wait for a new one.
std::optional<std::string> ClientTest::waitForLine(std::string_view text,
                                                   std::chrono::milliseconds timeout) const {
  std::optional<std::string> found;
  eventually(
      [&] {
        const auto after = linesAfter(text);
        if (!after.empty()) found = after.front();
        return found.has_value();
      },
      timeout);
  return found;
}

}  // namespace client_test
