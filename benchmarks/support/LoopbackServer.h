#pragma once

// What the benchmarks that race a loopback HTTP server against command-line
// peers share: the server's plumbing (run in a forked child, so that its CPU
// time counts for neither side) and the measuring of a run.

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Cost {
  double wallMs = 0;
  double cpuMs = 0;
};

// User plus system time of usage, in milliseconds.
double cpuMs(const rusage& usage);

// A listening TCP socket on 127.0.0.1 at a free port; -1 on failure (port
// is then left alone).
int openLoopbackListener(int& port);

// Sends head then body whole; false when the peer went away.
bool sendAll(int fd, const std::string& head, const std::string& body);

// Forks a child that accepts on listener and serves each connection on its
// own thread (serveConnection owns the socket and closes it). The parent's
// copy of listener is closed; the child is killed when the parent ends (at
// exit, or by the kernel if it dies). Call while the process has one thread.
// Returns the child's pid, -1 on failure.
pid_t forkServer(int listener, std::function<void(int fd)> serveConnection);

// Runs argv (looked up in PATH) to its end and adds its wall and CPU time to
// cost; true when it exited with 0.
bool runProgram(std::vector<std::string> argv, Cost& cost);

}  // namespace bench
