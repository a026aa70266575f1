#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "filesystem/path.h"

namespace zelvik::filesystem {
class base_filesystem;
}  // namespace zelvik::filesystem

namespace logging {

// Receives one complete line (prefix and message, no line break).
using LogHandler = std::function<void(std::string_view)>;

// The sink of the process log: hands each line to its handler under a mutex.
class LogSystem {
 public:
  LogSystem() = default;
  LogSystem(const LogSystem&) = delete;
  LogSystem& operator=(const LogSystem&) = delete;

  // Installs the handler, then hands it the lines buffered so far, oldest
  // first, before any other line. An empty handler, like the buffering one,
  // keeps every line in memory.
  void setHandler(LogHandler handler);

  // Hands one line to the current handler; dropped once the global handle is
  // gone. The handler must never log itself.
  void output(std::string_view line);

 private:
  std::mutex mutex_;
  LogHandler handler_;
};

// Shared handle to a log system; copies share it.
class LogHandle {
 public:
  // A new log system that keeps every line in memory until a sink is set.
  LogHandle();
  LogHandle(const LogHandle& other) = default;
  // Destroying the global handle (at exit) drops every later line.
  ~LogHandle();

  // Shares the other's log system, releasing the previous one.
  LogHandle& operator=(const LogHandle& other);

  LogSystem* operator->() const { return system_.get(); }
  explicit operator bool() const { return system_ != nullptr; }

 private:
  std::shared_ptr<LogSystem> system_;
};

// The process's global handle.
extern LogHandle logSystem;

// Opens the log file (creating its folder first; appended to, or truncated)
// and makes it the sink: the lines kept so far are written first. A file that
// cannot be opened installs nothing: the lines stay in memory and isOpen()
// does not change.
void open(const zelvik::filesystem::base_filesystem& fs, const zelvik::filesystem::path& file,
          bool append);

// Adopts another module's handle as the global one (the plug-in hand-over);
// lines kept in memory by the previous log system stay there.
void open(LogHandle& handle);

// The address of the global handle, to hand to a plug-in.
LogHandle* share();

// Whether a sink other than the in-memory buffer has been installed.
bool isOpen();

// Installs handler as the global sink (kept lines first) and marks the log
// open; an empty handler keeps lines in memory and leaves the log closed.
void setLogHandler(LogHandler handler);

// Reinstalls the file sink of the last open(); before any open() lines are
// kept in memory again. isOpen() is unchanged.
void resetLogHandler();

}  // namespace logging
