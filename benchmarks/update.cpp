// The update task installing a generated release of 5,000 files (about 200 MB,
// half of them fetched as LZMA objects) from a loopback server into an empty
// folder, then updating it to a release that changes 10% of the files; beside
// it, in the same iteration, `curl --parallel --parallel-max 6` fetching the
// same objects into place followed by one `xz --format=lzma -d` of the LZMA
// ones. Counters: wall and CPU time of each and the ratios fresh / peer and
// update / fresh.
//
// The server is a small HTTP/1.1 keep-alive server in a forked child process
// (one thread per connection) serving the objects from memory, so that its
// CPU time counts for neither side.

#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <lzma/LzmaEnc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "application/tasks/VostekUpdate.h"
#include "logging/LogSystem.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "utils/SHA1.h"
#include "support/LoopbackServer.h"
#include "vostek/Manifests.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFiles = 5000;
constexpr int kFolders = 50;
// Sizes from 8 KiB to 72 KiB: about 200 MB in all.
constexpr std::size_t kMinSize = 8 << 10;
constexpr std::size_t kSizeSpread = 64 << 10;

// ---- The generated releases ----

// Text-like data with runs of noise (compresses to about a third).
std::string makeContent(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"launcher ", "bootstrap ", "release ",   "manifest ",
                                       "files\n",   "object ",    "0123456789", "staging ",
                                       "vostek ",   "{\"sha1\": "};
  std::string data;
  data.reserve(size + 16);
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (data.size() < size) {
    const std::uint32_t r = next();
    if (r % 6 == 0) {
      for (std::uint32_t i = 0, n = 1 + next() % 24; i < n; ++i)
        data.push_back(static_cast<char>(next()));
    } else {
      data += kWords[r % 10];
    }
  }
  data.resize(size);
  return data;
}

void* encoderAlloc(void*, size_t size) { return std::malloc(size); }
void encoderFree(void*, void* address) { std::free(address); }
ISzAlloc encoderAllocator = {encoderAlloc, encoderFree};

// The LZMA-alone stream (size unknown, end mark) of data, at a fast level.
std::string lzmaAlone(const std::string& data) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 1;
  props.dictSize = 1 << 20;
  std::string stream(13 + data.size() + data.size() / 2 + 1024, '\0');
  SizeT destLen = stream.size() - 13;
  SizeT propsSize = LZMA_PROPS_SIZE;
  if (LzmaEncode(reinterpret_cast<Byte*>(stream.data() + 13), &destLen,
                 reinterpret_cast<const Byte*>(data.data()), data.size(), &props,
                 reinterpret_cast<Byte*>(stream.data()), &propsSize, 1, nullptr, &encoderAllocator,
                 &encoderAllocator) != SZ_OK)
    std::abort();
  stream.resize(13 + destLen);
  // The size field says "unknown", as xz writes it; the end mark ends the stream.
  for (int i = 0; i < 8; ++i) stream[5 + i] = '\xff';
  return stream;
}

struct File {
  std::string path;  // relative, "/"-separated
  std::string content;
  bool lzma = false;
  std::string object;  // the transferred bytes (the content itself when raw)
};

struct Release {
  std::vector<File> files;
  std::string manifest;
};

std::string rawBytes(const File& file) { return file.lzma ? file.object : file.content; }

// Files and their objects; the LZMA ones encoded on every core.
std::vector<File> makeFiles(int version) {
  std::vector<File> files(kFiles);
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int i; (i = next++) < kFiles;) {
      File& f = files[static_cast<std::size_t>(i)];
      // A tenth of the files change in the second release, half of them LZMA ones.
      const bool changed = version > 0 && (i / 2) % 10 == 0;
      const std::uint32_t seed = static_cast<std::uint32_t>(i) + (changed ? 1000003u : 0u);
      f.path = "d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".bin";
      f.content = makeContent(kMinSize + (seed * 2654435761u >> 7) % kSizeSpread, seed);
      f.lzma = i % 2 == 1;
      if (f.lzma) f.object = lzmaAlone(f.content);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
    threads.emplace_back(work);
  for (auto& t : threads) t.join();
  return files;
}

std::string objectPath(const std::string& bytes) { return "/objects/" + SHA1::from_string(bytes); }

std::string manifestOf(const std::vector<File>& files, const std::string& base) {
  Json::Value entries(Json::objectValue);
  for (const File& f : files) {
    Json::Value& entry = entries[f.path];
    entry["type"] = "file";
    entry["executable"] = false;
    Json::Value& raw = entry["downloads"]["raw"];
    raw["sha1"] = SHA1::from_string(f.content);
    raw["size"] = Json::UInt64(f.content.size());
    raw["url"] = f.lzma ? "" : base + objectPath(f.content);
    if (f.lzma) {
      Json::Value& lzma = entry["downloads"]["lzma"];
      lzma["sha1"] = SHA1::from_string(f.object);
      lzma["size"] = Json::UInt64(f.object.size());
      lzma["url"] = base + objectPath(f.object);
    }
  }
  Json::Value document;
  document["files"] = entries;
  return Json::writeString(Json::StreamWriterBuilder(), document);
}

// ---- The loopback server (runs in the child) ----

using Catalogue = std::unordered_map<std::string, const std::string*>;

void serveConnection(int fd, const Catalogue* catalogue) {
  static const std::string empty;
  std::string buffer;
  char chunk[16384];
  while (true) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t pathStart = buffer.find(' ') + 1;
    const std::string path = buffer.substr(pathStart, buffer.find(' ', pathStart) - pathStart);
    buffer.erase(0, end + 4);
    const auto found = catalogue->find(path);
    const std::string& body = found == catalogue->end() ? empty : *found->second;
    const std::string head =
        std::string(found == catalogue->end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    if (!bench::sendAll(fd, head, body)) {
      close(fd);
      return;
    }
  }
}

struct Setup {
  pid_t pid = -1;
  int port = 0;
  Release first;
  Release second;
  std::string base;
  Catalogue catalogue;
};

// Generated, and the server forked, before the first queue or curl exists.
const Setup& setup() {
  static Setup* const instance = [] {
    auto* s = new Setup;
    int port = 0;
    const int listener = bench::openLoopbackListener(port);
    if (listener < 0) return s;
    s->base = "http://127.0.0.1:" + std::to_string(port);
    s->first.files = makeFiles(0);
    s->second.files = makeFiles(1);
    s->first.manifest = manifestOf(s->first.files, s->base);
    s->second.manifest = manifestOf(s->second.files, s->base);
    for (const Release* r : {&s->first, &s->second})
      for (const File& f : r->files)
        s->catalogue[objectPath(rawBytes(f))] = &(f.lzma ? f.object : f.content);
    s->catalogue["/manifests/first.json"] = &s->first.manifest;
    s->catalogue["/manifests/second.json"] = &s->second.manifest;
    const Catalogue* catalogue = &s->catalogue;
    s->pid = bench::forkServer(listener, [catalogue](int fd) { serveConnection(fd, catalogue); });
    s->port = port;
    return s;
  }();
  return *instance;
}

// ---- Measuring ----

using bench::Cost;
using bench::cpuMs;
using bench::runProgram;

UpdateEntry entryFor(const Release& release, const std::string& name) {
  return {name, setup().base + "/manifests/" + name + ".json", SHA1::from_string(release.manifest),
          std::nullopt};
}

// One update; standard output (its "OK") is silenced meanwhile.
Cost update(zelvik::net::NetQueue& queue, const UpdateEntry& entry, const stdfs::path& target,
            const stdfs::path& staging, benchmark::State& state) {
  std::cout.flush();
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  rusage before{};
  rusage after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = vostekUpdate(queue, {entry}, zelvik::filesystem::path::fromUnixyPath(target),
                               zelvik::filesystem::path::fromUnixyPath(staging), {}, {}, {});
  std::cout.flush();
  const auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  if (!ok) state.SkipWithError("the update failed");
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          cpuMs(after) - cpuMs(before)};
}

// curl fetches every object of the release to its place (LZMA ones with a
// ".lzma" suffix), then one xz decodes those in place.
Cost peerInstall(const Release& release, const stdfs::path& folder, benchmark::State& state) {
  const stdfs::path config = folder.parent_path() / "objects.curl";
  std::vector<std::string> xz = {"xz", "--format=lzma", "-d", "-q"};
  {
    std::ofstream out(config);
    for (const File& f : release.files) {
      const std::string output = (folder / f.path).string() + (f.lzma ? ".lzma" : "");
      out << "url = \"" << setup().base << objectPath(rawBytes(f)) << "\"\noutput = \"" << output
          << "\"\n";
      if (f.lzma) xz.push_back(output);
    }
  }
  Cost cost;
  const bool fetched = runProgram(
      {"curl", "--silent", "--no-progress-meter", "--show-error", "--fail", "--create-dirs",
       "--parallel", "--parallel-max", "6", "--config", config.string()},
      cost);
  const bool decoded = fetched && runProgram(xz, cost);
  if (!fetched || !decoded) state.SkipWithError("curl or xz failed");
  stdfs::remove(config);
  return cost;
}

void BM_UpdateFreshThenTenPercent(benchmark::State& state) {
  if (setup().pid <= 0 || !zelvik::net::initialize()) {
    state.SkipWithError("no loopback server or no network library");
    return;
  }
  vostek::init();
  // The queue and the task log several lines per file; drop them as a closed
  // log would not.
  logging::setLogHandler([](std::string_view) {});
  // ZELVIK_BENCH_DIR chooses the file system (for example a tmpfs, which takes
  // the disk's write-back out of both sides' figures).
  const char* dir = std::getenv("ZELVIK_BENCH_DIR");
  const stdfs::path work = (dir && *dir ? stdfs::path(dir) : stdfs::temp_directory_path()) /
                           ("zelvik_bench_update_" + std::to_string(getpid()));
  const stdfs::path target = work / "target";
  const stdfs::path staging = work / "staging";
  const stdfs::path peer = work / "peer";
  zelvik::net::NetQueue queue;
  Cost fresh, tenPercent, curl;
  int runs = 0;
  for (auto _ : state) {
    stdfs::remove_all(work);
    stdfs::create_directories(work);
    const Cost f = update(queue, entryFor(setup().first, "first"), target, staging, state);
    const Cost u = update(queue, entryFor(setup().second, "second"), target, staging, state);
    const Cost c = peerInstall(setup().first, peer, state);
    fresh.wallMs += f.wallMs;
    fresh.cpuMs += f.cpuMs;
    tenPercent.wallMs += u.wallMs;
    tenPercent.cpuMs += u.cpuMs;
    curl.wallMs += c.wallMs;
    curl.cpuMs += c.cpuMs;
    ++runs;
  }
  stdfs::remove_all(work);
  if (runs == 0) return;
  state.counters["fresh_wall_ms"] = fresh.wallMs / runs;
  state.counters["peer_wall_ms"] = curl.wallMs / runs;
  state.counters["fresh_vs_peer"] = fresh.wallMs / curl.wallMs;
  state.counters["update_wall_ms"] = tenPercent.wallMs / runs;
  state.counters["update_vs_fresh"] = tenPercent.wallMs / fresh.wallMs;
  state.counters["fresh_cpu_ms"] = fresh.cpuMs / runs;
  state.counters["peer_cpu_ms"] = curl.cpuMs / runs;
  state.counters["update_cpu_ms"] = tenPercent.cpuMs / runs;
}

BENCHMARK(BM_UpdateFreshThenTenPercent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
