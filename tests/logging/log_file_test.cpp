/*
 * Checks how the log moves from memory to a file. Lines emitted before logging::open are kept and
 * written first, in order; after a successful open each line goes straight to the file, which the
 * tests read back while it is still open. A failed open changes nothing: lines stay in memory, or
 * go on to the file opened before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/CapturedLog.h"
#include "filesystem/posix_filesystem.h"
#include "logging/LogStream.h"
#include "logging/LogSystem.h"
#include "support/FaultyFilesystem.h"
#include "support/TempDir.h"

namespace {

using logging::Severity;

class LogFileTest : public captured::LogTest {
 protected:
  // Hands the bare line to the log without the prefix of a LogStream, so that file contents can be
  // compared exactly.
  static void emit(const std::string& line) { logging::logSystem->output(line); }

  test_support::TempDir temp_;
  zelvik::filesystem::posix_filesystem fs_;
};

TEST_F(LogFileTest, KeptLinesComeFirstThenEachLineIsWrittenAtOnce) {
  emit("first");
  emit("second");
  logging::open(fs_, temp_ / "launcher_log.txt", false);
  EXPECT_TRUE(logging::isOpen());
  EXPECT_TRUE(captured::bufferedLines().empty());
  EXPECT_EQ(temp_.read("launcher_log.txt"), "first\nsecond\n");
  emit("third");
  // Flushed with each line: readable while the file is still open.
  EXPECT_EQ(temp_.read("launcher_log.txt"), "first\nsecond\nthird\n");
}

TEST_F(LogFileTest, TruncatesOrAppends) {
  temp_.write("log.txt", "earlier run\n");
  logging::open(fs_, temp_ / "log.txt", true);
  emit("appended");
  EXPECT_EQ(temp_.read("log.txt"), "earlier run\nappended\n");

  // Opening the same file again without appending empties it, including the line appended above.
  logging::open(fs_, temp_ / "log.txt", false);
  emit("only this run");
  EXPECT_EQ(temp_.read("log.txt"), "only this run\n");
}

TEST_F(LogFileTest, CreatesTheMissingFolder) {
  logging::open(fs_, temp_ / "Library/Application Support/taldercon/launcher_log.txt", false);
  logging::log(Severity::Info, "f.cpp", 1) << "hello";
  const std::string content = temp_.read("Library/Application Support/taldercon/launcher_log.txt");
  EXPECT_THAT(content, ::testing::StartsWith("[Info: "));
  EXPECT_THAT(content, ::testing::EndsWith(": f.cpp(1)] hello\n"));
}

TEST_F(LogFileTest, UnopenableFileKeepsTheLinesInMemory) {
  temp_.write("plain-file", "");
  temp_.mkdir("a-directory");
  // One path has a plain file where its folder should be, the other is itself a folder. The line
  // emitted before each try must survive the failures, hence two kept lines.
  for (const char* unopenable : {"plain-file/launcher_log.txt", "a-directory"}) {
    emit(std::string("kept for ") + unopenable);
    logging::open(fs_, temp_ / unopenable, false);
    EXPECT_FALSE(logging::isOpen()) << unopenable;
  }
  EXPECT_EQ(captured::bufferedLines().size(), 2u);

  logging::open(fs_, temp_ / "launcher_log.txt", false);
  EXPECT_EQ(temp_.read("launcher_log.txt"),
            "kept for plain-file/launcher_log.txt\nkept for a-directory\n");
}

TEST_F(LogFileTest, FailedReopenKeepsTheOpenFile) {
  temp_.mkdir("a-directory");
  logging::open(fs_, temp_ / "log.txt", false);
  logging::open(fs_, temp_ / "a-directory", false);
  emit("still here");
  EXPECT_TRUE(logging::isOpen());
  EXPECT_EQ(temp_.read("log.txt"), "still here\n");
}

TEST_F(LogFileTest, ReopenMovesToTheNewFile) {
  logging::open(fs_, temp_ / "one.txt", false);
  emit("to one");
  logging::open(fs_, temp_ / "two.txt", false);
  emit("to two");
  EXPECT_EQ(temp_.read("one.txt"), "to one\n");
  EXPECT_EQ(temp_.read("two.txt"), "to two\n");
  // The file sink is the one that resetLogHandler reinstalls.
  logging::setLogHandler([](std::string_view) {});
  emit("dropped");
  // The handler set above swallowed its line; the reset brings back the sink for two.txt, not the
  // one for one.txt.
  logging::resetLogHandler();
  emit("back to two");
  EXPECT_EQ(temp_.read("two.txt"), "to two\nback to two\n");
}

TEST_F(LogFileTest, FolderThatCannotBeMadeIsIgnored) {
  test_support::FaultyFilesystem faulty;
  faulty.failOnAll(test_support::FsOp::status, std::errc::io_error);
  emit("line");
  logging::open(faulty, temp_ / "log.txt", false);
  // Proves that the injected error was met. The folder exists already, so the file opens in spite
  // of it.
  EXPECT_GT(faulty.calls(test_support::FsOp::status), 0);
  EXPECT_TRUE(logging::isOpen());
  EXPECT_EQ(temp_.read("log.txt"), "line\n");
}

}  // namespace
