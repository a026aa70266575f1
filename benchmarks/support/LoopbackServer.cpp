/*
 * Runs an HTTP benchmark's server in a forked child and measures the programs it is compared with.
 * A caller first opens the listener, which yields the port, then hands it to forkServer; the child
 * loops in serve() while the parent keeps only the pid. Connection handlers answer through
 * sendAll. runProgram adds to the Cost it is given, so several programs can be summed into one.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace bench {
namespace {

// At file scope because the atexit handler is a plain function and cannot capture it.
pid_t serverPid = -1;

[[noreturn]] void serve(int listener, const std::function<void(int)>& serveConnection) {
  // Covers a parent that dies without running its atexit handlers.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  while (true) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const int one = 1;
    // Without this, the kernel could hold back the last small segment of a response until earlier
    // data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(serveConnection, fd).detach();
  }
}

}  // namespace

double cpuMs(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int openLoopbackListener(int& port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so the kernel picks a free one and getsockname reads it back.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

bool sendAll(int fd, const std::string& head, const std::string& body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  int first = 0;
  std::size_t left = head.size() + body.size();
  while (left > 0) {
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = static_cast<std::size_t>(2 - first);
    // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would end the whole server.
    const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n <= 0) return false;
    left -= static_cast<std::size_t>(n);
    std::size_t done = static_cast<std::size_t>(n);
    // Skips what was sent. With a head of 100 and a body of 1000 bytes, n = 300 uses up the head,
    // moves first to 1 and leaves 800 bytes of body.
    while (done > 0) {
      const std::size_t take = std::min(done, parts[first].iov_len);
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + take;
      parts[first].iov_len -= take;
      done -= take;
      if (parts[first].iov_len == 0 && first < 1) ++first;
    }
  }
  return true;
}

pid_t forkServer(int listener, std::function<void(int fd)> serveConnection) {
  const pid_t pid = fork();
  // serve() never returns, so only the parent goes on to the lines below.
  if (pid == 0) serve(listener, serveConnection);
  close(listener);
  if (pid < 0) return -1;
  serverPid = pid;
  std::atexit([] {
    kill(serverPid, SIGKILL);
    waitpid(serverPid, nullptr, 0);
  });
  return pid;
}

bool runProgram(std::vector<std::string> argv, Cost& cost) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // Does not decode as a normal exit, so a failed spawn returns false.
  int status = -1;
  rusage usage{};
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0)
    wait4(pid, &status, 0, &usage);
  cost.wallMs +=
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  cost.cpuMs += cpuMs(usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench
