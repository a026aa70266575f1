#include "logging/LogSystem.h"

#include <fstream>

#include "logging/Internal.h"

namespace logging {

// Order matters: the buffer must exist before the global handle's
// constructor uses it, and outlive every handle at exit. Constant
// initialisation gives both, whatever the order of translation units.
constinit std::vector<std::string> logBuffer;
constinit std::mutex bufferMutex;
constinit std::atomic<bool> isDefault{true};
constinit std::atomic<bool> isAlive{true};
LogHandler defaultLogHandler;
LogHandle logSystem;
// The global log system, kept from the global handle's end to the process's
// (external, so that the store is not dropped and the leak checker sees it).
constinit std::shared_ptr<LogSystem>* keptAtExit = nullptr;

namespace {

bool isBuffering(const LogHandler& handler) {
  return handler.target<BufferingHandler>() != nullptr;
}

}  // namespace

void BufferingHandler::operator()(std::string_view line) const {
  std::lock_guard<std::mutex> lock(bufferMutex);
  logBuffer.emplace_back(line);
}

void LogSystem::setHandler(LogHandler handler) {
  if (!handler) handler = BufferingHandler{};
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
  // A buffering handler keeps the buffer as it is: replaying into it would
  // append to the buffer being replayed.
  if (isBuffering(handler_)) return;
  std::vector<std::string> kept;
  {
    std::lock_guard<std::mutex> bufferLock(bufferMutex);
    kept.swap(logBuffer);
  }
  for (const std::string& line : kept) {
    try {
      handler_(line);
    } catch (...) {
      // A failing sink loses that line, not the ones after it.
    }
  }
}

void LogSystem::output(std::string_view line) {
  if (!isAlive) return;
  std::lock_guard<std::mutex> lock(mutex_);
  handler_(line);
}

LogHandle::LogHandle() : system_(std::make_shared<LogSystem>()) {
  system_->setHandler(BufferingHandler{});
}

LogHandle::~LogHandle() {
  // Only the global handle's end means the process is shutting down.
  if (this != &logSystem) return;
  isAlive = false;
  // Threads that run until the process ends (the crash-report queue) may be
  // writing a line right now: the global log system is never destroyed.
  keptAtExit = new std::shared_ptr<LogSystem>(system_);
}

LogHandle& LogHandle::operator=(const LogHandle& other) {
  system_ = other.system_;
  return *this;
}

void open(LogHandle& handle) {
  logSystem = handle;
  isDefault = false;
}

LogHandle* share() { return &logSystem; }

bool isOpen() { return !isDefault; }

void setLogHandler(LogHandler handler) {
  const bool installsSink = static_cast<bool>(handler) && !isBuffering(handler);
  logSystem->setHandler(std::move(handler));
  if (installsSink) isDefault = false;
}

void resetLogHandler() { logSystem->setHandler(defaultLogHandler); }

}  // namespace logging
