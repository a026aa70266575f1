/*
 * Runs a Python HTTP server as a child process and controls it over the child's pipes. The
 * constructor starts it and waits for the line with its port; after that each command is one line
 * of text answered by one line, which command() sends and reads for the other methods. Answers are
 * matched to commands by order alone, so calls from several threads must not overlap. Failures to
 * start or answer are reported as non-fatal test failures, and the methods then return empty or
 * default results.
 */
#include "support/HttpTestServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "utils/StringUtils.h"

namespace test_support {

namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(30);

// None when the text is not valid JSON, which callers must tell apart from a valid null value.
std::optional<Json::Value> parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match is returned, so a header that was sent twice gives its earlier value.
    if (util::compareNoCase(key, name)) return value;
  }
  return std::nullopt;
}

HttpTestServer::HttpTestServer(std::optional<Tls> tls) : HttpTestServer(Options{tls, 0, ""}) {}

HttpTestServer::HttpTestServer(const Options& options) : tls_(options.tls.has_value()) {
  // The -u switch turns off Python's output buffering; otherwise the port line and the answers
  // could sit in the child's buffer while readLine() waits.
  std::vector<std::string> argv = {"python3", "-u", ZELVIK_TEST_DIR "/servers/netqueue_server.py"};
  if (options.tls) {
    argv.insert(argv.end(), {"--cert", options.tls->certFile, "--key", options.tls->keyFile});
  }
  if (options.port != 0) argv.insert(argv.end(), {"--port", std::to_string(options.port)});
  if (!options.serveDir.empty()) argv.insert(argv.end(), {"--serve-dir", options.serveDir});
  process_ = std::make_unique<ChildProcess>(argv);
  if (!process_->running()) {
    ADD_FAILURE() << "cannot start the test server";
    return;
  }
  const auto line = process_->readLine(kReplyTimeout);
  if (!line || !util::startsWith(*line, "PORT ")) {
    ADD_FAILURE() << "the test server did not report its port";
    return;
  }
  // "PORT 8123" gives 8123, the text after the five characters of the prefix. command() and stop()
  // take a port of 0 to mean that there is no server to talk to.
  port_ = std::stoi(line->substr(5));
}

HttpTestServer::~HttpTestServer() { stop(); }

std::string HttpTestServer::url(std::string_view path) const {
  return std::string(tls_ ? "https://" : "http://") + hostAndPort() + std::string(path);
}

std::string HttpTestServer::hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::optional<std::string> HttpTestServer::command(const std::string& text) {
  if (!process_ || port_ == 0 || !process_->writeLine(text)) {
    ADD_FAILURE() << "the test server is not running (command " << text << ")";
    return std::nullopt;
  }
  auto line = process_->readLine(kReplyTimeout);
  if (!line) ADD_FAILURE() << "the test server did not answer " << text;
  return line;
}

std::vector<RecordedRequest> HttpTestServer::requests(const std::string& path) {
  std::vector<RecordedRequest> result;
  const auto line = command(path.empty() ? std::string("requests") : "requests " + path);
  if (!line) return result;
  const auto json = parseJson(*line);
  if (!json || !json->isArray()) {
    ADD_FAILURE() << "unreadable request list from the test server";
    return result;
  }
  for (const auto& entry : *json) {
    RecordedRequest request;
    request.index = entry["index"].asInt();
    request.method = entry["method"].asString();
    request.path = entry["path"].asString();
    // Latin-1 on the server side: one character per byte.
    const std::string body = entry["body"].asString();
    for (size_t i = 0; i < body.size(); ++i) {
      const auto c = static_cast<unsigned char>(body[i]);
      // The JSON text is UTF-8, in which the characters 0x80 to 0xFF take two bytes led by C2 or
      // C3. The original byte is put together from the low two bits of the first and the low six
      // of the second: C3 A9 gives C0 | 29 = E9. The ++i skips the second byte.
      if (c == 0xC2 || c == 0xC3) {
        request.body +=
            static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(body[++i]) & 0x3F));
      } else {
        request.body += body[i];
      }
    }
    for (const auto& pair : entry["headers"]) {
      request.headers.emplace_back(pair[0].asString(), pair[1].asString());
    }
    result.push_back(std::move(request));
  }
  return result;
}

ServerStats HttpTestServer::stats() {
  ServerStats stats;
  const auto line = command("stats");
  if (!line) return stats;
  if (const auto json = parseJson(*line)) {
    stats.held = (*json)["held"].asInt();
    stats.maxHeld = (*json)["maxHeld"].asInt();
    stats.active = (*json)["active"].asInt();
    stats.maxActive = (*json)["maxActive"].asInt();
  }
  return stats;
}

int HttpTestServer::release(int count) {
  const auto line =
      command(count < 0 ? std::string("release") : "release " + std::to_string(count));
  if (!line) return 0;
  const auto json = parseJson(*line);
  return json ? (*json)["released"].asInt() : 0;
}

// Polls every 10 ms. The state is checked before the clock, so a zero timeout still gets one look.
// A slow answer can stretch the wait past the timeout, since each poll may itself wait up to
// kReplyTimeout.
bool HttpTestServer::waitForHeld(int count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (stats().held < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool HttpTestServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Counts the whole record so far, including requests that arrived before this call.
  while (requests().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void HttpTestServer::stop() {
  if (!process_) return;
  // The answer is read only to give the server time to act on the command; its content does not
  // matter.
  if (port_ != 0 && process_->writeLine("quit")) process_->readLine(std::chrono::seconds(10));
  // Ending the input comes before the wait, as a child that is still reading commands then sees
  // the end of them.
  process_->closeInput();
  process_->wait(std::chrono::seconds(10));
  // Makes a further call return at once, so the destructor may follow an explicit stop().
  process_.reset();
  port_ = 0;
}

// Finds a port on which nothing listens: binding to port 0 lets the system pick a free one,
// getsockname() reads it back, and the socket is closed without ever listening. The port is not
// reserved afterwards, so use it soon. Returns 0 on failure.
int refusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace test_support
