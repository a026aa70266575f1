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
  static void emit(const std::string& line) { logging::logSystem->output(line); }

  test_support::TempDir temp;
  zelvik::filesystem::posix_filesystem fs;
};

TEST_F(LogFileTest, KeptLinesComeFirstThenEachLineIsWrittenAtOnce) {
  emit("first");
  emit("second");
  logging::open(fs, temp / "launcher_log.txt", false);
  EXPECT_TRUE(logging::isOpen());
  EXPECT_TRUE(captured::bufferedLines().empty());
  EXPECT_EQ(temp.read("launcher_log.txt"), "first\nsecond\n");
  emit("third");
  // Flushed with each line: readable while the file is still open.
  EXPECT_EQ(temp.read("launcher_log.txt"), "first\nsecond\nthird\n");
}

TEST_F(LogFileTest, TruncatesOrAppends) {
  temp.write("log.txt", "earlier run\n");
  logging::open(fs, temp / "log.txt", true);
  emit("appended");
  EXPECT_EQ(temp.read("log.txt"), "earlier run\nappended\n");

  logging::open(fs, temp / "log.txt", false);
  emit("only this run");
  EXPECT_EQ(temp.read("log.txt"), "only this run\n");
}

TEST_F(LogFileTest, CreatesTheMissingFolder) {
  logging::open(fs, temp / "Library/Application Support/taldercon/launcher_log.txt", false);
  logging::log(Severity::Info, "f.cpp", 1) << "hello";
  const std::string content = temp.read("Library/Application Support/taldercon/launcher_log.txt");
  EXPECT_THAT(content, ::testing::StartsWith("[Info: "));
  EXPECT_THAT(content, ::testing::EndsWith(": f.cpp(1)] hello\n"));
}

TEST_F(LogFileTest, UnopenableFileKeepsTheLinesInMemory) {
  temp.write("plain-file", "");
  temp.mkdir("a-directory");
  for (const char* unopenable : {"plain-file/launcher_log.txt", "a-directory"}) {
    emit(std::string("kept for ") + unopenable);
    logging::open(fs, temp / unopenable, false);
    EXPECT_FALSE(logging::isOpen()) << unopenable;
  }
  EXPECT_EQ(captured::bufferedLines().size(), 2u);

  logging::open(fs, temp / "launcher_log.txt", false);
  EXPECT_EQ(temp.read("launcher_log.txt"),
            "kept for plain-file/launcher_log.txt\nkept for a-directory\n");
}

TEST_F(LogFileTest, FailedReopenKeepsTheOpenFile) {
  temp.mkdir("a-directory");
  logging::open(fs, temp / "log.txt", false);
  logging::open(fs, temp / "a-directory", false);
  emit("still here");
  EXPECT_TRUE(logging::isOpen());
  EXPECT_EQ(temp.read("log.txt"), "still here\n");
}

TEST_F(LogFileTest, ReopenMovesToTheNewFile) {
  logging::open(fs, temp / "one.txt", false);
  emit("to one");
  logging::open(fs, temp / "two.txt", false);
  emit("to two");
  EXPECT_EQ(temp.read("one.txt"), "to one\n");
  EXPECT_EQ(temp.read("two.txt"), "to two\n");
  // The file sink is the one that resetLogHandler reinstalls.
  logging::setLogHandler([](std::string_view) {});
  emit("dropped");
  logging::resetLogHandler();
  emit("back to two");
  EXPECT_EQ(temp.read("two.txt"), "to two\nback to two\n");
}

TEST_F(LogFileTest, FolderThatCannotBeMadeIsIgnored) {
  test_support::FaultyFilesystem faulty;
  faulty.failOnAll(test_support::FsOp::status, std::errc::io_error);
  emit("line");
  logging::open(faulty, temp / "log.txt", false);
  EXPECT_GT(faulty.calls(test_support::FsOp::status), 0);
  EXPECT_TRUE(logging::isOpen());
  EXPECT_EQ(temp.read("log.txt"), "line\n");
}

}  // namespace
