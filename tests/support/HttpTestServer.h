#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

class ChildProcess;

// One request as the test server received it.
struct RecordedRequest {
  int index = 0;
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, its name compared without regard to case;
  // none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct ServerStats {
  int held = 0;
  int maxHeld = 0;
  int active = 0;
  int maxActive = 0;
};

// The Python HTTP/1.1 test server (tests/servers/netqueue_server.py, whose
// header lists the routes) on 127.0.0.1 at an ephemeral port, HTTPS when
// given a certificate. It records every request; stopped on destruction.
// Failures to start or to talk to it fail the current test.
class HttpTestServer {
 public:
  struct Tls {
    std::string certFile;
    std::string keyFile;
  };
  struct Options {
    std::optional<Tls> tls;
    // 0: an ephemeral port. A fixed port is waited for while another process
    // still holds it (for up to ten seconds).
    int port = 0;
    // Not empty: the server answers every request with the file of this
    // folder at the request's path, 404 when there is none, instead of its
    // routes.
    std::string serveDir;
  };

  explicit HttpTestServer(std::optional<Tls> tls = std::nullopt);
  explicit HttpTestServer(const Options& options);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by path.
  std::string url(std::string_view path) const;
  // "127.0.0.1:<port>".
  std::string hostAndPort() const;

  // Every request received so far, or those whose path (with its query) is
  // `path`, in arrival order.
  std::vector<RecordedRequest> requests(const std::string& path = "");
  ServerStats stats();
  // Lets the `count` oldest held answers go (every one when negative);
  // answers how many went.
  int release(int count = -1);
  // Polls until at least `count` answers are held; false on time-out.
  bool waitForHeld(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Polls until at least `count` requests were received; false on time-out.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Ends the server (held and unanswered requests are let go first).
  void stop();

 private:
  std::optional<std::string> command(const std::string& text);

  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  bool tls_ = false;
};

// A port on 127.0.0.1 on which, right after the call, nothing listens.
int refusedPort();

}  // namespace test_support
