/*
 * Drives runUpdater and relaunchArguments through success, a failed updater and a refused
 * relaunch. run() builds the settings and a C-style argv and then calls runUpdater; the tests
 * afterwards inspect the launches and alerts recorded by platform and the events and breadcrumbs
 * recorded by client. Those records outlive a single run() within a test, so the loops clear the
 * ones they count, while lines is emptied by run() itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/mainOSX.h"
#include "sentry/RecordingClient.h"
#include "settings/settings_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// The update road against the fake platform: what the updater and the new
// instance were given, what was logged and reported.
class HandOverTest : public settings_test::SettingsTest {
 protected:
  // Runs the update road as main does, argv built from the program path and
  // options.
  int run(const Args& options) {
    captureLines();
    const Settings& s = make(options);
    // argv points into the strings of argvTexts, so this member copy has to stay unchanged while
    // argv is in use.
    argvTexts = arguments;
    argv.clear();
    for (std::string& text : argvTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    // Drops whatever was logged while building the settings, so that lines holds just the output
    // of runUpdater.
    lines.clear();
    return runUpdater(s, static_cast<int>(argvTexts.size()), argv.data());
  }

  std::string bundle() const { return platform.bundle; }

  // The log lines' texts after their prefix.
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const std::string& line : lines) result.push_back(line.substr(line.find("] ") + 2));
    return result;
  }

  sentry::testing::RecordingClient client;
  sentry::testing::ScopedClient scopedClient{&client};
  Args argvTexts;
  std::vector<char*> argv;
};

TEST_F(HandOverTest, UpdaterAndNewInstanceGetTheBootstrapsArguments) {
  const Args cases[] = {{}, {"--first", "second"}, {"--launcherui", "--workDir=@/data", "x y"}};
  for (const Args& options : cases) {
    platform.children.clear();
    platform.newInstances.clear();
    ASSERT_EQ(run(options), 0);
    ASSERT_EQ(platform.children.size(), 1u);
    const zelvik::platform::ChildLaunch& updater = platform.children[0];
    EXPECT_EQ(updater.executable,
              bundle() + "/Contents/Taldercon Updater.app/Contents/MacOS/nativeUpdater");
    EXPECT_EQ(updater.workingDirectory, bundle());
    Args expected = {"--nativePath",        bundle(),
                     "--nativeStartupPath", bundle() + "/Contents",
                     "--nativeExecutable",  settings->executablePath.toUnixyPath()};
    // Taken from argvTexts rather than options because that is what runUpdater received; the
    // program path at index 0 is skipped. For "--first second" the updater gets the six fixed
    // entries plus two, eight in total, and the new instance just the two.
    const Args passed(argvTexts.begin() + 1, argvTexts.end());
    expected.insert(expected.end(), passed.begin(), passed.end());
    EXPECT_EQ(updater.arguments, expected);
    ASSERT_EQ(platform.newInstances.size(), 1u);
    EXPECT_EQ(platform.newInstances[0].first, bundle());
    EXPECT_EQ(platform.newInstances[0].second, passed);
  }
  EXPECT_THAT(texts(), ElementsAre("We need to update - starting the updater.",
                                   "Updater succeeded and exited.",
                                   "Bootstrap is relaunching because of an update."));
  EXPECT_THAT(lines[0], HasSubstr("mainOSX.cpp("));
  EXPECT_TRUE(platform.alerts.empty());
  EXPECT_TRUE(client.capturedEvents().empty());
  // The three lines of the last run are breadcrumbs too.
  const auto crumbs = client.capturedBreadCrumbs();
  // Breadcrumbs add up over the cases, and stepping back three from the end needs at least three
  // of them.
  ASSERT_GE(crumbs.size(), 3u);
  for (auto crumb = crumbs.end() - 3; crumb != crumbs.end(); ++crumb) {
    EXPECT_EQ(*crumb->category, "update");
    EXPECT_EQ(*crumb->level, "info");
  }
  EXPECT_THAT(*crumbs.back().message, HasSubstr("Bootstrap is relaunching because of an update."));
}

TEST_F(HandOverTest, FailedUpdaterEndsWithOneAndNoRelaunch) {
  struct Case {
    const char* name;
    zelvik::platform::ChildOutcome outcome;
    Args errorLines;
  };
  // Exit status 3 and signal 9 have the same shape, started but with a non-zero code, and log
  // nothing extra. A refused start adds its name and reason, so that case expects four lines where
  // the others expect two.
  const Case cases[] = {
      {"exit status 3", {true, 3, {}, {}}, {}},
      {"ended by signal 9", {true, 9, {}, {}}, {}},
      {"start refused",
       {false, 0, "NSInvalidArgumentException", "launch path not accessible"},
       {"NSInvalidArgumentException", "launch path not accessible"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.childOutcome = c.outcome;
    platform.newInstances.clear();
    client.events.clear();
    EXPECT_EQ(run({"--first"}), 1);
    EXPECT_TRUE(platform.newInstances.empty());
    Args expected = {"We need to update - starting the updater."};
    expected.insert(expected.end(), c.errorLines.begin(), c.errorLines.end());
    expected.push_back("Updater failed for some reason... exiting with error.");
    EXPECT_EQ(texts(), expected);
    EXPECT_THAT(lines.back(), HasSubstr("[Error: "));
    const auto events = client.capturedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].severity, sentry::details::Severity::Error);
    EXPECT_THAT(events[0].text, HasSubstr("Updater failed for some reason... exiting with error."));
    EXPECT_TRUE(platform.alerts.empty());
  }
}

// Matching ignores case and takes anything that begins with --repair, so --repairing is held back
// as well and just --keep is left for the new instance.
TEST_F(HandOverTest, RepairReachesTheUpdaterButNotTheNewInstance) {
  ASSERT_EQ(run({"--repair", "--keep", "--REPAIR=1", "--repairing"}), 0);
  ASSERT_EQ(platform.children.size(), 1u);
  EXPECT_THAT(platform.children[0].arguments,
              ::testing::IsSupersetOf({"--repair", "--REPAIR=1", "--repairing", "--keep"}));
  ASSERT_EQ(platform.newInstances.size(), 1u);
  EXPECT_THAT(platform.newInstances[0].second, ElementsAre("--keep"));
}

TEST_F(HandOverTest, RelaunchArgumentsDropOnlyWhatReadsAsRepair) {
  std::vector<std::string> texts = {"prog",      "--Repair",     "-repair",  "repair",
                                    "x--repair", "--skipUpdate", "--repairs"};
  std::vector<char*> av;
  for (std::string& text : texts) av.push_back(text.data());
  // "prog" is skipped as the program path, and --Repair and --repairs are dropped. A single dash,
  // no dash or text before the dashes keeps an argument. The array has no null at its end, so the
  // count is its bound.
  EXPECT_THAT(relaunchArguments(static_cast<int>(av.size()), av.data()),
              ElementsAreArray({"-repair", "repair", "x--repair", "--skipUpdate"}));
  // With a count of one nothing follows the program path, although the array holds more entries.
  EXPECT_TRUE(relaunchArguments(1, av.data()).empty());
}

TEST_F(HandOverTest, FailedRelaunchRequestIsShownAndEndsWithOne) {
  // The updater itself succeeds here, so the failure comes from the relaunch step and, unlike a
  // failed updater, raises an alert.
  platform.newInstanceOpens = false;
  EXPECT_EQ(run({"--first"}), 1);
  ASSERT_EQ(platform.alerts.size(), 1u);
  EXPECT_EQ(platform.alerts[0].body, settings->bootstrapRelaunchError);
  EXPECT_EQ(platform.alerts[0].body, "Unable to relaunch the Taldercon bootstrap.");
  EXPECT_EQ(platform.alerts[0].heading, settings->windowTitle);
  EXPECT_THAT(platform.alerts[0].buttons, ElementsAre("OK"));
  EXPECT_THAT(lines.back(), HasSubstr("[Error: "));
}

}  // namespace
