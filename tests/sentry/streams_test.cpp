/*
 * Checks the stream-style report statements, logMessage for events and logBreadCrumb for
 * breadcrumbs. A statement gathers text while values are streamed into it and hands the report to
 * the installed client when it ends. Streaming a logging::log statement into it attaches a log
 * line, whose text then replaces the report's own. The recording client shows what was reported
 * and the captured lines show what was logged, so each test can tell the two paths apart.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "sentry/RecordingClient.h"
#include "support/CapturedLog.h"
#include "sentry/SentryStreams.h"

namespace {

using sentry::details::Category;
using sentry::details::Severity;
using sentry::testing::RecordingClient;
using sentry::testing::ScopedClient;
using LogSeverity = logging::Severity;

// Every test runs with a fresh log that records its lines and, unless the
// test removes it, the recording client installed.
class ReportStreams : public captured::LogTest {
 protected:
  void SetUp() override {
    captured::LogTest::SetUp();
    captureLines();
  }
  RecordingClient client_;
  // Must come after client_: members are destroyed in reverse order, so the client is uninstalled
  // while it still exists.
  ScopedClient installed_{&client_};
};

TEST_F(ReportStreams, EventTextIsThePrefixAndTheMessage) {
  // Only the file name of the path enters the prefix, so the build directory does not show up in
  // the report.
  sentry::logMessage(Severity::Error, "/build/src/vostek/Sha1Cacher.cpp", 37)
      << "Failed to read sha1 cache file";
  const auto events = client_.capturedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].severity, Severity::Error);
  EXPECT_EQ(events[0].text, "[Error: Sha1Cacher.cpp(37)] Failed to read sha1 cache file");
  // Without an attached log statement the report goes to the client alone and nothing is logged.
  EXPECT_TRUE(lines.empty());
}

TEST_F(ReportStreams, ValuesUseStandardFormatting) {
  sentry::logMessage(Severity::Fatal, "dir/f.cpp", 5)
      << "code " << 42 << ' ' << 1.5 << " " << std::string("s");
  sentry::logMessage(Severity::Info, "/", 0);
  const auto events = client_.capturedEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "[Fatal: f.cpp(5)] code 42 1.5 s");
  // Nothing streamed: the prefix alone is still a text. A file "/" is named by its root.
  EXPECT_EQ(events[1].text, "[Info: /(0)] ");
}

TEST_F(ReportStreams, AttachedLogLineBecomesTheBreadcrumbText) {
  // Attaching the log statement discards "lost text"; what follows goes into the log line, and the
  // finished line, prefix included, becomes the breadcrumb's message.
  sentry::logBreadCrumb(Severity::Info, "a/b/Net.cpp", 10, Category::Network, "default")
      << "lost text " << logging::log(LogSeverity::Info, "x/NetQueue.cpp", 20) << "second " << 2;
  ASSERT_EQ(lines.size(), 1u);
  const auto breadcrumbs = client_.capturedBreadCrumbs();
  ASSERT_EQ(breadcrumbs.size(), 1u);
  EXPECT_EQ(*breadcrumbs[0].message, lines[0]);
  EXPECT_TRUE(lines[0].starts_with("[Info: ")) << lines[0];
  EXPECT_NE(lines[0].find(": NetQueue.cpp(20)] second 2"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("lost text"), std::string::npos);
  EXPECT_EQ(*breadcrumbs[0].level, "info");
  EXPECT_EQ(*breadcrumbs[0].category, "network");
  EXPECT_EQ(*breadcrumbs[0].type, "default");
}

TEST_F(ReportStreams, EventKeepsItsOwnSeverityWithAnotherLogSeverityAttached) {
  // The two severities stay separate: the event is filed as Warning, while its text carries the
  // "[Error: " prefix of the attached line.
  sentry::logMessage(Severity::Warning, "f.cpp", 1)
      << logging::log(LogSeverity::Error, "g.cpp", 2) << "boom";
  const auto events = client_.capturedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].severity, Severity::Warning);
  EXPECT_TRUE(events[0].text.starts_with("[Error: ")) << events[0].text;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(events[0].text, lines[0]);
}

// Hands each report to a callback, to see what the log held at that moment.
class WatchingClient : public RecordingClient {
 public:
  // Must be set before anything is reported, because calling an empty std::function throws.
  std::function<void()> onReport;
  void captureMessage(const Severity& severity, const std::string& text) override {
    onReport();
    RecordingClient::captureMessage(severity, text);
  }
  void addBreadCrumb(sentry::details::SentryBreadCrumb&& breadcrumb) override {
    onReport();
    RecordingClient::addBreadCrumb(std::move(breadcrumb));
  }
};

TEST_F(ReportStreams, ReportIsHandedOverBeforeTheLogLineIsWritten) {
  WatchingClient watching;
  // Takes the place of the fixture's client for the rest of this test.
  ScopedClient swap(&watching);
  std::vector<size_t> linesAtReport;
  watching.onReport = [&] { linesAtReport.push_back(lines.size()); };
  sentry::logMessage(Severity::Error, "f.cpp", 1)
      << logging::log(LogSeverity::Error, "f.cpp", 1) << "event";
  sentry::logBreadCrumb(Severity::Info, "f.cpp", 2, Category::Update, "default")
      << logging::log(LogSeverity::Info, "f.cpp", 2) << "breadcrumb";
  // The first report sees no line. Its line is then written, so the second report sees one, and
  // its own line brings the total to two. Writing the line before the report would give {1, 2}.
  EXPECT_EQ(linesAtReport, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(ReportStreams, WithoutClientTheLogLineIsStillWritten) {
  ScopedClient none(nullptr);
  sentry::logBreadCrumb(Severity::Info, "f.cpp", 3, Category::Config, "default")
      << logging::log(LogSeverity::Info, "f.cpp", 3) << "only logged";
  // With neither a client nor an attached log statement this text goes nowhere, so the one line
  // expected below comes from the breadcrumb statement.
  sentry::logMessage(Severity::Error, "f.cpp", 4) << "dropped";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("only logged"));
  EXPECT_TRUE(client_.capturedEvents().empty());
  EXPECT_TRUE(client_.capturedBreadCrumbs().empty());
}

// Debug switches off the report but not an attached log line: of the four statements, the two with
// a log statement each write a line and none reaches the client.
TEST_F(ReportStreams, DebugStatementsRecordNothing) {
  sentry::logMessage(Severity::Debug, "f.cpp", 1) << "nothing";
  sentry::logBreadCrumb(Severity::Debug, "f.cpp", 2, Category::File, "default")
      << zelvik::filesystem::path::fromUnixyPath("/a/b") << "nothing";
  sentry::logBreadCrumb(Severity::Debug, "f.cpp", 3, Category::File, "default")
      << logging::log(LogSeverity::Info, "f.cpp", 3) << "logged "
      << zelvik::filesystem::path::fromUnixyPath("/a/b");
  sentry::logMessage(Severity::Debug, "f.cpp", 4)
      << logging::log(LogSeverity::Info, "f.cpp", 4) << "also logged";
  EXPECT_TRUE(client_.capturedEvents().empty());
  EXPECT_TRUE(client_.capturedBreadCrumbs().empty());
  ASSERT_EQ(lines.size(), 2u);
  // A path streamed into the log line is shortened as well: /a/b appears as /.../b.
  EXPECT_TRUE(lines[0].ends_with("] logged /.../b")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("] also logged")) << lines[1];
}

TEST_F(ReportStreams, AnEmptyTextRecordsNothing) {
  // A Debug log statement is disabled: attached, it leaves no text at all.
  sentry::logMessage(Severity::Error, "f.cpp", 1)
      << logging::log(LogSeverity::Debug, "f.cpp", 1) << "x";
  sentry::logBreadCrumb(Severity::Error, "f.cpp", 1, Category::File, "default")
      << logging::log(LogSeverity::Debug, "f.cpp", 1) << "x";
  // The report itself has severity Error, so it is the empty text, not the severity, that keeps it
  // from being recorded.
  EXPECT_TRUE(client_.capturedEvents().empty());
  EXPECT_TRUE(client_.capturedBreadCrumbs().empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(ReportStreams, PathsInBreadcrumbsAreSanitizedAndScrubbed) {
  // Two steps act on the path. Its directories are shortened first, giving "/.../secret.txt", and
  // then the registered "secret" becomes "...", giving "/.../....txt" with four dots before "txt".
  // An empty path prints as nothing, hence the "[]".
  client_.blacklist("secret");
  sentry::logBreadCrumb(Severity::Warning, "f.cpp", 8, Category::File, "default")
      << "[" << zelvik::filesystem::path() << "] file "
      << zelvik::filesystem::path::fromUnixyPath("/Users/me/secret.txt");
  sentry::logBreadCrumb(Severity::Warning, "f.cpp", 9, Category::File, "default")
      << logging::log(LogSeverity::Warning, "f.cpp", 9) << "file "
      << zelvik::filesystem::path::fromUnixyPath("/Users/me/secret.txt");
  const auto breadcrumbs = client_.capturedBreadCrumbs();
  ASSERT_EQ(breadcrumbs.size(), 2u);
  EXPECT_EQ(*breadcrumbs[0].message, "[Warning: f.cpp(8)] [] file /.../....txt");
  EXPECT_EQ(*breadcrumbs[0].level, "warning");
  ASSERT_EQ(lines.size(), 1u);
  // The log line goes through the same scrubbing as the breadcrumb, so the registered word is
  // missing from both.
  EXPECT_TRUE(lines[0].ends_with("] file /.../....txt")) << lines[0];
  EXPECT_EQ(*breadcrumbs[1].message, lines[0]);
}

TEST_F(ReportStreams, CategoryOutsideTheTableIsUnknown) {
  // The casts make values that no enumerator has. The lookup must answer with a fallback name:
  // "unknown" for category and level, and "INVALID" in the text prefix.
  sentry::logBreadCrumb(Severity::Fatal, "f.cpp", 1, static_cast<Category>(19), "default") << "x";
  sentry::logBreadCrumb(static_cast<Severity>(9), "f.cpp", 2, Category::Startup, "custom") << "y";
  const auto breadcrumbs = client_.capturedBreadCrumbs();
  ASSERT_EQ(breadcrumbs.size(), 2u);
  EXPECT_EQ(*breadcrumbs[0].category, "unknown");
  EXPECT_EQ(*breadcrumbs[0].level, "fatal");
  EXPECT_EQ(*breadcrumbs[1].level, "unknown");
  EXPECT_EQ(*breadcrumbs[1].type, "custom");
  EXPECT_EQ(*breadcrumbs[1].message, "[INVALID: f.cpp(2)] y");
}

TEST_F(ReportStreams, BreadcrumbTimeIsWhenTheStatementBegan) {
  const int64_t before = sentry::secondsSinceEpoch();
  int64_t started = 0;
  {
    // Naming the statement keeps it open until the end of the block, where it is destroyed and the
    // breadcrumb is handed over.
    auto statement = sentry::logBreadCrumb(Severity::Info, "f.cpp", 1, Category::Test, "default");
    started = sentry::secondsSinceEpoch();
    statement << "slow";
    // Waits until the clock is past started, so a time taken at the end of the statement would be
    // at least one second too late and fail the last check.
    while (sentry::secondsSinceEpoch() <= started)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto breadcrumbs = client_.capturedBreadCrumbs();
  ASSERT_EQ(breadcrumbs.size(), 1u);
  EXPECT_GE(*breadcrumbs[0].timestamp, before);
  EXPECT_LE(*breadcrumbs[0].timestamp, started);
}

TEST_F(ReportStreams, SafeFunctionsGoThroughTheClient) {
  EXPECT_EQ(sentry::safeBlacklist("private"), "private");
  EXPECT_EQ(sentry::safeFilter("a private text"), "a ... text");
  sentry::safeAddTag("k", "v");
  ASSERT_EQ(client_.tags.size(), 1u);

  // With no client the functions must still work: a string comes back unchanged, even one
  // registered before, and the tag is dropped.
  ScopedClient none(nullptr);
  EXPECT_EQ(sentry::safeBlacklist("other"), "other");
  EXPECT_EQ(sentry::safeFilter("a private other text"), "a private other text");
  sentry::safeAddTag("k2", "v2");
  EXPECT_EQ(client_.tags.size(), 1u);
  // Still only "private", because "other" was offered while no client was installed.
  EXPECT_EQ(client_.blacklisted.size(), 1u);
}

TEST_F(ReportStreams, ReportsFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the threads are running.
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        sentry::logBreadCrumb(Severity::Info, "f.cpp", 1, Category::Thread, "default")
            << logging::log(LogSeverity::Info, "f.cpp", 1) << t << ":" << i;
        sentry::logMessage(Severity::Error, "f.cpp", 2) << t;
      }
    });
  }
  // All threads must have finished before the results are read and compared: 4 threads of 50
  // rounds make 200 of each kind.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(client_.capturedBreadCrumbs().size(), 200u);
  EXPECT_EQ(client_.capturedEvents().size(), 200u);
  // Not 400: only the breadcrumb statement has a log line attached, so the events add none.
  EXPECT_EQ(lines.size(), 200u);
}

}  // namespace
