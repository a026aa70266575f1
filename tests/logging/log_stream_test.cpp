/*
 * Checks the life of a log statement from logging::log to the installed sink. A LogStream starts
 * with a prefix of severity, UTC time, file name and line, takes the inserted values, and hands
 * over one finished line when it is destroyed; Debug, disabled and failed statements hand over
 * nothing. The fixture captures the lines so that the tests can take them apart. Hidden statements
 * are opened again with the test's key, which needs a build made for that key. The last tests
 * cover a log handle already destroyed and the time format.
 */
#include "logging/LogStream.h"

#include <date/date.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "support/CapturedLog.h"
#include "logging/Internal.h"
#include "sealed_lines.h"
#include "utils/StringSanitizer.h"

namespace {

using logging::Severity;
using ::testing::MatchesRegex;
using zelvik::filesystem::path;

// Matches a fixed width of 26 characters, on which the offsets in the tests rely.
constexpr const char* kTime = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}";

// Uses the same format as the log's time, cut to microseconds. The fields have fixed widths and
// run from the year down, so comparing two of these texts as strings compares the times.
std::string timeNow() {
  return date::format(
      "%F %T", std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

// The instance is shared, so each test adds a pattern that no other test here writes; a filter
// that stays on then changes nothing elsewhere.
void addStringFilter(const std::string& pattern) {
  auto instance = util::StringSanitizer::getInstance().lock();
  ASSERT_TRUE(instance);
  instance->addFilter(pattern);
}

// Streaming fails, so the whole statement must be dropped.
struct Unprintable {};
std::ostream& operator<<(std::ostream& out, const Unprintable&) {
  out.setstate(std::ios_base::failbit);
  return out;
}

class LogStreamTest : public captured::LogTest {
 protected:
  void SetUp() override {
    captured::LogTest::SetUp();
    captureLines();
  }

  // The message of the only line captured, after checking its prefix.
  std::string onlyMessage() {
    EXPECT_EQ(lines.size(), 1u);
    if (lines.size() != 1) return {};
    // The prefix ends at the first )] and its blank, three characters in all. A line without it is
    // returned whole, so that the caller's comparison fails and shows it.
    const std::size_t end = lines[0].find(")] ");
    return end == std::string::npos ? lines[0] : lines[0].substr(end + 3);
  }
};

TEST_F(LogStreamTest, LineLayout) {
  const std::string before = timeNow();
  // Must stay directly above the statement, as the line number is counted from here.
  const unsigned line = __LINE__ + 1;
  logging::log(Severity::Warning, "/src/common/net/NetQueue.cpp", line)
      << "NetQueue: " << 42 << ' ' << 1.5;
  const std::string after = timeNow();

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], MatchesRegex(std::string("\\[Warning: ") + kTime + ": NetQueue\\.cpp\\(" +
                                     std::to_string(line) + "\\)\\] NetQueue: 42 1\\.5"));
  // UTC, microseconds, taken when the statement starts (the texts order like the times).
  const std::string time = lines[0].substr(10, 26);
  EXPECT_LE(before, time);
  EXPECT_LE(time, after);
}

TEST_F(LogStreamTest, StatementWithoutLocationCarriesTheCallersOwn) {
  const unsigned line = __LINE__ + 1;
  logging::log(Severity::Error) << "here";
  logging::log(Severity::Debug) << "never";

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0],
              MatchesRegex(std::string("\\[Error: ") + kTime + ": log_stream_test\\.cpp\\(" +
                           std::to_string(line) + "\\)\\] here"));
}

TEST_F(LogStreamTest, SeverityNames) {
  const std::pair<Severity, std::string> cases[] = {
      {Severity::Info, "Info"},
      {Severity::Warning, "Warning"},
      {Severity::Error, "Error"},
      {Severity::Fatal, "Fatal"},
      {static_cast<Severity>(7), "INVALID"},
      {static_cast<Severity>(-1), "INVALID"},
  };
  for (const auto& [severity, name] : cases) {
    lines.clear();
    logging::log(severity, "f.cpp", 1);
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_THAT(lines[0], MatchesRegex("\\[" + name + ": " + kTime + ": f\\.cpp\\(1\\)\\] "));
  }
}

TEST_F(LogStreamTest, DebugAndDisabledStatementsEmitNothing) {
  logging::log(Severity::Debug, "f.cpp", 1) << "text" << 3 << path::fromUnixyPath("/a/b");
  logging::log(Severity::Debug, "f.cpp", 1).hide() << "hidden";
  logging::LogStream() << "disabled";
  EXPECT_TRUE(lines.empty());
}

TEST_F(LogStreamTest, FileNameIsTheLastComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/build/src/logging/LogStream.cpp", "LogStream.cpp"},
      {"relative/dir/a.cpp", "a.cpp"},
      {"a.cpp", "a.cpp"},
      {"dir/", "dir"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [file, name] : cases) {
    lines.clear();
    logging::log(Severity::Info, file, 9);
    ASSERT_EQ(lines.size(), 1u);
    // Skips the 7 characters of "[Info: " and the 26 of the time, leaving the part with the file
    // name.
    EXPECT_EQ(lines[0].substr(7 + 26), ": " + name + "(9)] ") << file;
  }
}

TEST_F(LogStreamTest, TextsOfEveryKindAreSanitized) {
  addStringFilter("QstreamSecret");
  char mutableText[] = "char* QstreamSecret";
  const std::string text = "string QstreamSecret";
  logging::log(Severity::Info, "f.cpp", 1)
      << "literal QstreamSecret, " << static_cast<char*>(mutableText) << ", " << text << ", "
      << std::string_view("view QstreamSecret");
  EXPECT_EQ(onlyMessage(), "literal ..., char* ..., string ..., view ...");
}

TEST_F(LogStreamTest, PathsAreWrittenInTheirSanitizedForm) {
  addStringFilter("QpathSecret");
  logging::log(Severity::Info, "f.cpp", 1)
      << path::fromUnixyPath("/Users/someone/Library/launcher_log.txt") << " "
      << path::fromUnixyPath("relative/QpathSecret.txt") << " " << path::fromUnixyPath("/") << " ["
      << path() << "]";
  // The folders of a path are folded into /.../ and the name is filtered: QpathSecret.txt becomes
  // ... plus .txt, hence the four dots. A relative path gets the leading slash too, while the root
  // and the empty path stay as they are.
  EXPECT_EQ(onlyMessage(), "/.../launcher_log.txt /.../....txt / []");
}

TEST_F(LogStreamTest, OtherValuesUseStandardFormatting) {
  logging::log(Severity::Info, "f.cpp", 1)
      << 'c' << ' ' << true << ' ' << -3 << ' ' << 2u << ' ' << std::hex << 255;
  EXPECT_EQ(onlyMessage(), "c 1 -3 2 ff");
}

TEST_F(LogStreamTest, EmptyStatementIsThePrefixAlone) {
  logging::log(Severity::Error, "f.cpp", 3);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], MatchesRegex(std::string("\\[Error: ") + kTime + ": f\\.cpp\\(3\\)\\] "));
}

TEST_F(LogStreamTest, FailedInsertionDropsTheWholeLine) {
  logging::log(Severity::Error, "f.cpp", 3) << "before " << Unprintable{} << " after";
  EXPECT_TRUE(lines.empty());
}

TEST_F(LogStreamTest, MovedStatementIsEmittedOnceByItsNewOwner) {
  {
    // Statements are emitted on destruction, so the end of the block decides when. The text
    // travels from first to second to third; a stream that was moved from drops what it is given
    // and emits nothing, which leaves a single line.
    logging::LogStream first = logging::log(Severity::Info, "f.cpp", 5);
    first << "one ";
    logging::LogStream second(std::move(first));
    second << "two";
    first << "ignored";
    EXPECT_FALSE(first.good());
    logging::LogStream third;
    third = std::move(second);
    EXPECT_EQ(third.str().substr(third.str().size() - 7), "one two");
  }
  EXPECT_EQ(onlyMessage(), "one two");
}

TEST_F(LogStreamTest, LinesFromManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i)
        logging::log(Severity::Info, "f.cpp", 1) << "thread " << t << " line " << i;
    });
  }
  for (auto& thread : threads) thread.join();
  // That is 4 threads with 100 statements each. The pattern has to match a whole line, so two
  // lines mixed together would fail it.
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) {
    EXPECT_THAT(line, MatchesRegex(std::string("\\[Info: ") + kTime +
                                   ": f\\.cpp\\(1\\)\\] thread [0-3] line [0-9]+"));
  }
}

TEST_F(LogStreamTest, LinesAreKeptUntilASinkIsInstalled) {
  // The new handle has no sink yet, so the two lines wait in its buffer until captureLines
  // installs one and receives them in order.
  logging::logSystem = logging::LogHandle();
  logging::log(Severity::Info, "f.cpp", 1) << "early";
  logging::log(Severity::Info, "f.cpp", 2) << "later";
  ASSERT_EQ(captured::bufferedLines().size(), 2u);
  EXPECT_TRUE(lines.empty());
  captureLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::EndsWith("early"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("later"));
}

// A build without a recipient key never writes a hidden message in any form.
TEST_F(LogStreamTest, HiddenMessageWithoutRecipientKeyIsNotWritten) {
  if (std::string(logging::recipientPublicKey()) != "") {
    GTEST_SKIP() << "the build has a recipient key";
  }
  logging::log(Severity::Info, "f.cpp", 8).hide() << "user token " << 1234;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::EndsWith("f.cpp(8)] [DATA SAVE FAILED]"));
}

// Hidden statements: the message is sealed for the build's recipient key.
class HiddenLogStreamTest : public LogStreamTest {
 protected:
  void SetUp() override {
    // The tests can open only what was sealed for the test key, so any other build skips them; the
    // skip returns from SetUp before the capture starts.
    if (std::string(logging::recipientPublicKey()) != sealed::kTestPublicKey) {
      GTEST_SKIP() << "the build's recipient key is not the test key";
    }
    LogStreamTest::SetUp();
  }

  // The line's body after its prefix.
  static std::string body(const std::string& line) { return line.substr(line.find(")] ") + 3); }
};

TEST_F(HiddenLogStreamTest, MessageIsSealedBehindAVisiblePrefix) {
  logging::log(Severity::Info, "f.cpp", 8).hide() << "user token " << 1234;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], MatchesRegex(std::string("\\[Info: ") + kTime +
                                     ": f\\.cpp\\(8\\)\\] \\[DATA\\][0-9a-f]{64}([0-9a-f]{2})+"));
  EXPECT_EQ(lines[0].find("token"), std::string::npos);
  // The inserted values are sealed together as one message, not one by one.
  EXPECT_EQ(sealed::open(body(lines[0])), std::optional<std::string>("user token 1234"));
}

TEST_F(HiddenLogStreamTest, EveryHiddenLineCarriesTheSamePacket) {
  logging::log(Severity::Info, "f.cpp", 1).hide();
  logging::log(Severity::Error, "g.cpp", 2).hide() << "second";
  ASSERT_EQ(lines.size(), 2u);
  const std::string first = body(lines[0]);
  const std::string second = body(lines[1]);
  // An empty message seals to the nonce and the tag alone.
  EXPECT_EQ(first.size(), 6 + 64 + 2 * (24 + 16));
  // The first 70 characters are the [DATA] tag and the packet, shared here by statements of
  // different severity and file.
  EXPECT_EQ(first.substr(0, 70), second.substr(0, 70));
  EXPECT_EQ(sealed::open(first), std::optional<std::string>(""));
  EXPECT_EQ(sealed::open(second), std::optional<std::string>("second"));
}

TEST_F(HiddenLogStreamTest, MovingAHiddenStatementKeepsItHidden) {
  {
    logging::LogStream stream = logging::log(Severity::Info, "f.cpp", 1);
    // The mark set by hide has to move along with the text, or the new owner would write the
    // message in the open.
    stream.hide() << "moved secret";
    logging::LogStream taken(std::move(stream));
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(sealed::open(body(lines[0])), std::optional<std::string>("moved secret"));
}

TEST(LogShutdown, LinesAfterTheGlobalHandleIsDestroyedAreDropped) {
  // Runs in a child process, because the global handle is destroyed by hand there. The pattern
  // ends right after the first line, so any output from the second statement would fail it.
  EXPECT_EXIT(
      {
        logging::setLogHandler([](std::string_view line) {
          std::fprintf(stderr, "<%s>\n", std::string(line).c_str());
        });
        logging::log(Severity::Info, "f.cpp", 1) << "before";
        logging::logSystem.~LogHandle();
        logging::log(Severity::Info, "f.cpp", 2) << "after";
        std::fflush(stderr);
        std::_Exit(0);  // the handle is already gone: no second destruction
      },
      ::testing::ExitedWithCode(0), "\\] before>\n$");
}

TEST(LogTime, MatchesTheCalendarFormatAtTheEdges) {
  using namespace std::chrono;
  using micros = sys_time<microseconds>;
  // One microsecond before the epoch must come out as 1969-12-31 23:59:59.999999, which needs
  // rounding down rather than toward zero. Year 999 and 5 microseconds need leading zeros, 0999
  // and .000005, and 2100 is no leap year, so March 1 follows February 28.
  const micros cases[] = {
      micros{},                  // the epoch
      micros{microseconds{-1}},  // just before it
      micros{date::sys_days{date::year{2024} / 2 / 29}} + hours{23} + minutes{59} + seconds{59} +
          microseconds{999999},
      micros{date::sys_days{date::year{2026} / 12 / 18}} + microseconds{5},
      micros{date::sys_days{date::year{999} / 1 / 1}},
      micros{date::sys_days{date::year{2100} / 3 / 1}} + hours{12},
  };
  for (const auto& t : cases) EXPECT_EQ(logging::formatLogTime(t), date::format("%F %T", t));
}

}  // namespace
