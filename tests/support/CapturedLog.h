#pragma once

// A fixture that returns the process log to its start-up state around each
// test (a fresh global log system that keeps lines in memory, no file sink,
// not open) and can capture lines.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/Internal.h"
#include "logging/LogSystem.h"

namespace captured {

inline std::vector<std::string> bufferedLines() {
  std::lock_guard<std::mutex> lock(logging::bufferMutex);
  return logging::logBuffer;
}

// The file and line a log line or report names: the text between the last
// ": " before the first "]" and that "]" (for example "Common.cpp(42)").
inline std::string statementOrigin(std::string_view text) {
  const size_t close = text.find(']');
  if (close == std::string_view::npos) return std::string();
  const size_t colon = text.rfind(": ", close);
  if (colon == std::string_view::npos) return std::string();
  return std::string(text.substr(colon + 2, close - (colon + 2)));
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    logging::logSystem = logging::LogHandle();
    {
      std::lock_guard<std::mutex> lock(logging::bufferMutex);
      logging::logBuffer.clear();
    }
    logging::defaultLogHandler = nullptr;
    logging::isDefault = true;
  }

  // Installs a sink that records every line (it runs under the log's mutex).
  void captureLines() { logging::setLogHandler(capture()); }

  logging::LogHandler capture() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }

  std::vector<std::string> lines;
};

}  // namespace captured
