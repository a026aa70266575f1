/*
 * Checks where lines end up as the sink of the process-wide log is installed, replaced and reset.
 * The tests send lines through emit, which goes through the global handle, then compare what a
 * sink stored with what bufferedLines() still holds. The handler and the handle are shared state,
 * so the order of emit, set, reset and open calls within a test is itself what is being tested.
 */
#include "logging/LogSystem.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/CapturedLog.h"
#include "logging/Internal.h"

namespace {

using captured::bufferedLines;

class LogSystemTest : public captured::LogTest {
 protected:
  static void emit(const std::string& line) { logging::logSystem->output(line); }
};

TEST_F(LogSystemTest, LinesWaitInMemoryUntilASinkIsInstalled) {
  emit("one");
  emit("two");
  EXPECT_FALSE(logging::isOpen());
  EXPECT_EQ(bufferedLines(), (std::vector<std::string>{"one", "two"}));

  logging::setLogHandler(capture());
  EXPECT_TRUE(logging::isOpen());
  emit("three");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(bufferedLines().empty());
}

TEST_F(LogSystemTest, ReplayComesBeforeLinesOfOtherThreads) {
  std::vector<std::string> old;
  for (int i = 0; i < 500; ++i) {
    old.push_back("old " + std::to_string(i));
    emit(old.back());
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) emit("new");
    });
  }
  // The sink goes in while the four threads may still be writing, so a "new" line can arrive
  // before, during or after the replay of the 500 old ones.
  logging::setLogHandler(capture());
  for (auto& thread : threads) thread.join();

  // The total must be 500 + 4 * 200 = 1300, so a line lost or delivered twice shows up here.
  ASSERT_EQ(lines.size() + bufferedLines().size(), old.size() + 800);
  // Without this stop, lines.begin() + old.size() below could run past the end of lines.
  ASSERT_GE(lines.size(), old.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + old.size()), old);
  EXPECT_TRUE(bufferedLines().empty());
}

TEST_F(LogSystemTest, ResetBeforeAnyOpenKeepsLinesInMemory) {
  logging::resetLogHandler();
  emit("kept");
  EXPECT_FALSE(logging::isOpen());
  EXPECT_EQ(bufferedLines(), std::vector<std::string>{"kept"});

  // An empty sink is no sink: the lines stay, and the log is not open.
  logging::setLogHandler(nullptr);
  emit("still kept");
  EXPECT_FALSE(logging::isOpen());
  EXPECT_EQ(bufferedLines(), (std::vector<std::string>{"kept", "still kept"}));
}

TEST_F(LogSystemTest, ResetReinstallsTheDefaultSinkAndLeavesOpenAsItIs) {
  std::vector<std::string> file;
  // Must be set before resetLogHandler(), which installs the handler held here.
  logging::defaultLogHandler = [&file](std::string_view line) { file.emplace_back(line); };
  logging::setLogHandler(capture());
  emit("to capture");
  logging::resetLogHandler();
  emit("to file");
  EXPECT_TRUE(logging::isOpen());
  EXPECT_EQ(lines, std::vector<std::string>{"to capture"});
  EXPECT_EQ(file, std::vector<std::string>{"to file"});
}

TEST_F(LogSystemTest, DestroyingAnotherHandleDoesNotSilenceTheLog) {
  logging::setLogHandler(capture());
  {
    logging::LogHandle other;
    logging::LogHandle copy = logging::logSystem;
    EXPECT_TRUE(copy);
  }
  emit("after");
  EXPECT_TRUE(logging::isAlive);
  EXPECT_EQ(lines, std::vector<std::string>{"after"});
}

TEST_F(LogSystemTest, AdoptingAHandleSharesItsLogSystem) {
  logging::LogHandle core;
  core->setHandler(capture());
  // Emitted before the adoption, this line stays in the buffer and is not replayed into core's
  // sink, although core already has one.
  emit("kept here");
  logging::open(core);
  EXPECT_TRUE(logging::isOpen());
  EXPECT_EQ(logging::share(), &logging::logSystem);

  emit("shared");
  core->output("from the core");
  EXPECT_EQ(lines, (std::vector<std::string>{"shared", "from the core"}));
  EXPECT_EQ(bufferedLines(), std::vector<std::string>{"kept here"});
}

TEST_F(LogSystemTest, FailingSinkLosesOnlyThatLine) {
  emit("a");
  emit("bad");
  emit("c");
  // The sink throws in the middle of the replay. The exception must not leave setLogHandler, and
  // "c" must still be delivered after it.
  logging::setLogHandler([this](std::string_view line) {
    if (line == "bad") throw std::runtime_error("sink failed");
    lines.emplace_back(line);
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "c"}));
}

}  // namespace
