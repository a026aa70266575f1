// Fetching many small objects and a few large ones from a loopback server
// through one NetQueue, beside `curl --parallel --parallel-max 6` fetching the
// same set in the same run. Each iteration runs both; the counters give wall
// and CPU time of each and their ratios (queue / curl).
//
// The server is a small HTTP/1.1 keep-alive server in a forked child process
// (one thread per connection), so that its CPU time counts for neither side.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <vector>

#include "logging/LogSystem.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"
#include "support/LoopbackServer.h"

namespace {

// Per iteration the small set is 2000 * 1024 = 2,048,000 bytes and the large one 20 * 8 MiB =
// 167,772,160 bytes.
constexpr size_t kSmallSize = 1024;
constexpr size_t kLargeSize = 8u << 20;
constexpr int kSmallCount = 2000;
constexpr int kLargeCount = 20;

// ---- The loopback server (runs in the child) ----

void serveConnection(int fd) {
  // Built once in the child and then only read, so all connection threads share the two bodies
  // without a lock.
  static const std::string smallBody(kSmallSize, 's');
  static const std::string largeBody(kLargeSize, 'L');
  std::string buffer;
  char chunk[16384];
  while (true) {
    size_t end;
    // Bytes beyond the current request stay in buffer, so a second request that arrived in the
    // same recv is answered on the next round without reading again.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // The literal is 11 characters long. Whatever does not match gets the small body, never an
    // error status, so a wrong path shows up only in the byte count.
    const bool large = buffer.compare(0, 11, "GET /large/") == 0;
    buffer.erase(0, end + 4);
    const std::string& body = large ? largeBody : smallBody;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    if (!bench::sendAll(fd, head, body)) {
      close(fd);
      return;
    }
  }
}

struct Server {
  pid_t pid = -1;
  int port = 0;
};

// Forked before the first queue or curl exists, while the process has one thread.
const Server& server() {
  // The static makes the fork happen once, on the first call; the three benchmarks then share one
  // child and one port.
  static const Server instance = [] {
    Server s;
    int port = 0;
    const int listener = bench::openLoopbackListener(port);
    if (listener < 0) return s;
    s.pid = bench::forkServer(listener, serveConnection);
    // A port of 0 is the failure mark that compare() tests, so it is set only once the child
    // exists.
    if (s.pid > 0) s.port = port;
    return s;
  }();
  return instance;
}

// The number makes each URL distinct, although the server looks only at the folder.
std::vector<std::string> urls(int small, int large) {
  std::vector<std::string> list;
  const std::string base = "http://127.0.0.1:" + std::to_string(server().port);
  for (int i = 0; i < small; ++i) list.push_back(base + "/small/" + std::to_string(i));
  for (int i = 0; i < large; ++i) list.push_back(base + "/large/" + std::to_string(i));
  return list;
}

// ---- Measuring ----

using bench::Cost;
using bench::cpuMs;

// One instance serves all requests of a run. It drops the data and keeps an atomic sum, which
// stays right even if writes arrive on several threads.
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
  // Declared outside the block below so that the count can still be read after the queue is gone.
  auto handler = std::make_shared<CountingHandler>();
  bool ok = true;
  {
    // Lives inside the timed region: starting and destroying the queue count towards its cost, as
    // starting and ending the process do for curl.
    zelvik::net::NetQueue queue;
    std::vector<std::shared_ptr<zelvik::net::NetRequest>> requests;
    std::vector<std::future<void>> done;
    requests.reserve(list.size());
    for (const auto& url : list) {
      requests.push_back(std::make_shared<zelvik::net::NetRequest>(url));
      requests.back()->setHandler(handler);
      // Taken before the request is queued, because from then on it may complete at any moment.
      done.push_back(requests.back()->completion.get_future());
      queue.queue_action(requests.back());
    }
    for (size_t i = 0; i < done.size(); ++i) {
      // Waits for every request even after a failure, so each status is read only once its request
      // has completed.
      done[i].wait();
      ok = ok && requests[i]->status == zelvik::net::NetRequestStatus::Succeeded;
    }
  }
  const auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  // The byte total catches a body that was cut short or delivered twice although its request
  // reported success.
  if (!ok || handler->bytes != expectedBytes)
    state.SkipWithError("the queue did not fetch every object");
  // RUSAGE_SELF sums all threads of this process and leaves out its children, so neither the
  // server nor curl is charged to the queue.
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          cpuMs(after) - cpuMs(before)};
}

Cost fetchWithCurl(const std::vector<std::string>& list, benchmark::State& state) {
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() /
      ("zelvik_bench_netqueue_" + std::to_string(getpid()) + ".curl");
  {
    // The block closes the stream, and so flushes it, before curl reads the file. Each url line
    // needs its own output line.
    std::ofstream out(config);
    for (const auto& url : list) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  Cost cost;
  // With --fail an HTTP error status becomes a failing exit code, which runProgram reports as
  // false.
  const bool ok =
      bench::runProgram({"curl", "--silent", "--no-progress-meter", "--show-error", "--fail",
                         "--parallel", "--parallel-max", "6", "--config", config.string()},
                        cost);
  std::filesystem::remove(config);
  if (!ok) state.SkipWithError("curl failed");
  return cost;
}

void compare(benchmark::State& state, int small, int large) {
  // server() comes first in the condition so that the fork precedes the network library's
  // initialization.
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
  // A ratio of the sums, not a mean of per-run ratios: runs of 100/50 and 300/250 ms give 400/300
  // = 1.33, where the mean would be 1.6.
  state.counters["wall_ratio"] = queue.wallMs / curl.wallMs;
  state.counters["queue_cpu_ms"] = queue.cpuMs / runs;
  state.counters["curl_cpu_ms"] = curl.cpuMs / runs;
  state.counters["cpu_ratio"] = queue.cpuMs / curl.cpuMs;
}

void BM_SmallObjects(benchmark::State& state) { compare(state, kSmallCount, 0); }
void BM_LargeObjects(benchmark::State& state) { compare(state, 0, kLargeCount); }
void BM_AllObjects(benchmark::State& state) { compare(state, kSmallCount, kLargeCount); }

// Real time is reported because this thread mostly waits while the work happens elsewhere; each
// iteration is a full transfer, so the count is fixed.
BENCHMARK(BM_SmallObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LargeObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AllObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
