// Fetching many small objects and a few large ones from a loopback server
// through one NetQueue, beside `curl --parallel --parallel-max 6` fetching the
// same set in the same run. Each iteration runs both; the counters give wall
// and CPU time of each and their ratios (queue / curl).
//
// The server is a small HTTP/1.1 keep-alive server in a forked child process
// (one thread per connection), so that its CPU time counts for neither side.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogSystem.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"

extern char** environ;

namespace {

constexpr size_t kSmallSize = 1024;
constexpr size_t kLargeSize = 8u << 20;
constexpr int kSmallCount = 2000;
constexpr int kLargeCount = 20;

// ---- The loopback server (runs in the child) ----

void serveConnection(int fd) {
  static const std::string smallBody(kSmallSize, 's');
  static const std::string largeBody(kLargeSize, 'L');
  std::string buffer;
  char chunk[16384];
  while (true) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    const bool large = buffer.compare(0, 11, "GET /large/") == 0;
    buffer.erase(0, end + 4);
    const std::string& body = large ? largeBody : smallBody;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    size_t left = head.size() + body.size();
    int first = 0;
    while (left > 0) {
      msghdr message{};
      message.msg_iov = parts + first;
      message.msg_iovlen = 2 - first;
      const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
      if (n <= 0) {
        close(fd);
        return;
      }
      left -= static_cast<size_t>(n);
      size_t done = static_cast<size_t>(n);
      while (done > 0) {
        const size_t take = std::min(done, parts[first].iov_len);
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + take;
        parts[first].iov_len -= take;
        done -= take;
        if (parts[first].iov_len == 0 && first < 1) ++first;
      }
    }
  }
}

[[noreturn]] void serve(int listener) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  while (true) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(serveConnection, fd).detach();
  }
}

struct Server {
  pid_t pid = -1;
  int port = 0;
};

// Forked before the first queue or curl exists, while the process has one thread.
const Server& server() {
  static const Server instance = [] {
    Server s;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 128) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return s;
    }
    s.port = ntohs(address.sin_port);
    s.pid = fork();
    if (s.pid == 0) serve(listener);
    close(listener);
    std::atexit([] {
      if (server().pid > 0) {
        kill(server().pid, SIGKILL);
        waitpid(server().pid, nullptr, 0);
      }
    });
    return s;
  }();
  return instance;
}

std::vector<std::string> urls(int small, int large) {
  std::vector<std::string> list;
  const std::string base = "http://127.0.0.1:" + std::to_string(server().port);
  for (int i = 0; i < small; ++i) list.push_back(base + "/small/" + std::to_string(i));
  for (int i = 0; i < large; ++i) list.push_back(base + "/large/" + std::to_string(i));
  return list;
}

// ---- Measuring ----

struct Cost {
  double wallMs = 0;
  double cpuMs = 0;
};

double cpuMs(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

class CountingHandler : public zelvik::net::NetHandler {
 public:
  int write(zelvik::net::NetRequest*, const char*, size_t size) override {
    bytes += size;
    return 0;
  }
  std::atomic<size_t> bytes{0};
};

Cost fetchWithQueue(const std::vector<std::string>& list, size_t expectedBytes,
                    benchmark::State& state) {
  rusage before{};
  rusage after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  auto handler = std::make_shared<CountingHandler>();
  bool ok = true;
  {
    zelvik::net::NetQueue queue;
    std::vector<std::shared_ptr<zelvik::net::NetRequest>> requests;
    std::vector<std::future<void>> done;
    requests.reserve(list.size());
    for (const auto& url : list) {
      requests.push_back(std::make_shared<zelvik::net::NetRequest>(url));
      requests.back()->setHandler(handler);
      done.push_back(requests.back()->completion.get_future());
      queue.queue_action(requests.back());
    }
    for (size_t i = 0; i < done.size(); ++i) {
      done[i].wait();
      ok = ok && requests[i]->status == zelvik::net::NetRequestStatus::Succeeded;
    }
  }
  const auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  if (!ok || handler->bytes != expectedBytes)
    state.SkipWithError("the queue did not fetch every object");
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          cpuMs(after) - cpuMs(before)};
}

Cost fetchWithCurl(const std::vector<std::string>& list, benchmark::State& state) {
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() /
      ("zelvik_bench_netqueue_" + std::to_string(getpid()) + ".curl");
  {
    std::ofstream out(config);
    for (const auto& url : list) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> argv = {"curl",           "--silent", "--no-progress-meter",
                                   "--show-error",   "--fail",   "--parallel",
                                   "--parallel-max", "6",        "--config",
                                   config.string()};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = -1;
  rusage usage{};
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) == 0)
    wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  std::filesystem::remove(config);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  return {std::chrono::duration<double, std::milli>(end - start).count(), cpuMs(usage)};
}

void compare(benchmark::State& state, int small, int large) {
  if (server().port == 0 || !zelvik::net::initialize()) {
    state.SkipWithError("no loopback server or no network library");
    return;
  }
  // The queue logs a few lines per request; drop them as a closed log would not.
  logging::setLogHandler([](std::string_view) {});
  const auto list = urls(small, large);
  const size_t expected = small * kSmallSize + large * kLargeSize;
  Cost queue;
  Cost curl;
  int runs = 0;
  for (auto _ : state) {
    const Cost q = fetchWithQueue(list, expected, state);
    const Cost c = fetchWithCurl(list, state);
    queue.wallMs += q.wallMs;
    queue.cpuMs += q.cpuMs;
    curl.wallMs += c.wallMs;
    curl.cpuMs += c.cpuMs;
    ++runs;
  }
  if (runs == 0) return;
  state.counters["queue_wall_ms"] = queue.wallMs / runs;
  state.counters["curl_wall_ms"] = curl.wallMs / runs;
  state.counters["wall_ratio"] = queue.wallMs / curl.wallMs;
  state.counters["queue_cpu_ms"] = queue.cpuMs / runs;
  state.counters["curl_cpu_ms"] = curl.cpuMs / runs;
  state.counters["cpu_ratio"] = queue.cpuMs / curl.cpuMs;
}

void BM_SmallObjects(benchmark::State& state) { compare(state, kSmallCount, 0); }
void BM_LargeObjects(benchmark::State& state) { compare(state, 0, kLargeCount); }
void BM_AllObjects(benchmark::State& state) { compare(state, kSmallCount, kLargeCount); }

BENCHMARK(BM_SmallObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LargeObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AllObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
