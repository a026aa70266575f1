/*
 * Runs StartLibrary from the settings down to the sample core and checks everything it leaves
 * behind: the core's recorded calls, breadcrumbs, events, log lines and alerts. The platform and
 * the sentry client are replaced by recording fakes, which are shared by the passes of a loop and
 * therefore cleared between them. StartLibrary returns true once the core has run, whatever its
 * result, and false if it never got that far. An unusable directory or an unknown system sends an
 * event, while a core that does not load is shown in an alert.
 */
#include "application/tasks/StartLibrary.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "application/BuildConfig.h"
#include "application/Credits.h"
#include "application/utils/Settings.h"
#include "logging/LogSystem.h"
#include "platform/Platform.h"
#include "samples/launcher_core/SampleCore.h"
#include "sentry/RecordingClient.h"
#include "support/CapturedLog.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

namespace {

using sample_core::Variant;
using zelvik::filesystem::path;
using Names = std::vector<std::string>;

// Stands between the status and the hint: three line ends, 71 dashes and one more line end. The
// tests compare whole texts, so it has to match to the character.
const std::string kRule = "\n\n\n" + std::string(71, '-') + "\n";
const std::string kFirstRunHint =
    "If this is your first time running Taldercon, please ensure you are connected to the "
    "internet so we can download updates.";
const std::string kReinstallHint =
    "There's a problem with the Launcher installation.  Please try uninstalling and "
    "re-installing the Taldercon Launcher.";

// The game-data directory holds a blank, as the default one on macOS does;
// the launcher component directory is its "launcher" folder.
class StartLibraryTest : public captured::LogTest {
 protected:
  void SetUp() override {
    captured::LogTest::SetUp();
    // The working directory belongs to the whole process, so it is saved here and restored in
    // TearDown for the tests that follow. Given a null buffer, getcwd allocates the text itself,
    // and free has to give it back.
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) previousDirectory = cwd;
    free(cwd);
    temp.mkdir("app");
    arguments = {"/Applications/Taldercon.app/Contents/MacOS/launcher",
                 "--nativeStartupPath",
                 temp.text("app"),
                 "--workDir",
                 temp.text("game data"),
                 "--launcherComponentDir",
                 temp.text("game data/launcher"),
                 "--tmpDir",
                 temp.text("tmp")};
    settings = std::make_unique<Settings>(arguments);
  }

  void TearDown() override {
    settings.reset();
    if (!previousDirectory.empty()) {
      EXPECT_EQ(chdir(previousDirectory.c_str()), 0);
    }
    captured::LogTest::TearDown();
  }

  void install(Variant variant) {
    sample_core::installBundle(temp.text("game data/launcher"), variant);
  }

  std::string bundleText() const { return temp.text("game data/launcher/launcher.bundle"); }

  // Breadcrumb messages of the category, each from the end of its log prefix.
  std::vector<std::string> crumbs(const std::string& category) {
    std::vector<std::string> messages;
    for (const auto& crumb : client.capturedBreadCrumbs()) {
      if (*crumb.category != category) continue;
      const std::string& message = *crumb.message;
      const auto end = message.find(")] ");
      // The mark is three characters long, so one found at position 20 makes the message begin at
      // 23. A message without the mark is kept whole.
      messages.push_back(end == std::string::npos ? message : message.substr(end + 3));
    }
    return messages;
  }

  // The captured log lines, each from the end of its prefix.
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const std::string& line : lines) {
      const auto end = line.find(")] ");
      result.push_back(end == std::string::npos ? line : line.substr(end + 3));
    }
    return result;
  }

  test_support::TempDir temp;
  std::string previousDirectory;
  std::vector<std::string> arguments;
  std::unique_ptr<Settings> settings;
  fake::FakePlatform platform;
  // Each scoped object follows the fake that it installs and is therefore destroyed before it.
  zelvik::platform::ScopedOperations installedPlatform{platform};
  sentry::testing::RecordingClient client;
  sentry::testing::ScopedClient installedClient{&client};
};

TEST_F(StartLibraryTest, HandsTheCoreEverythingInOrderAndRunsIt) {
  install(Variant::Full);
  // The link lets the test tell a resolved path from one passed on as given.
  temp.symlink("data link", temp.text("game data"));
  settings->gameDataDirectory = temp / "data link";
  settings->lockDirectory = path::fromUnixyPath("relative/locks");
  // Capturing opens the log, and only an open log is handed to the core: the SetLogger call below
  // depends on this line.
  captureLines();
  char program[] = "/Applications/Taldercon.app/Contents/MacOS/launcher";
  char option[] = "--lockDir=relative/locks";
  char* argv[] = {program, option, nullptr};

  for (const int result : {3, -1}) {
    SCOPED_TRACE(result);
    client.breadcrumbs.clear();
    lines.clear();
    // Both passes use the same record file; without this, calls of the first pass could be read
    // again in the second.
    std::filesystem::remove(temp.text("calls.jsonl"));
    sample_core::ScopedCore core(temp.text("calls.jsonl"), result);
    // The core's result, 3 or -1, goes into the shutdown breadcrumb and the log but does not
    // change the returned value.
    EXPECT_TRUE(StartLibrary(*settings, 2, argv));

    const std::vector<Json::Value> calls = core.calls();
    ASSERT_EQ(sample_core::callNames(calls),
              Names({"GetABIVersion", "SetLauncherType", "SetLogger", "SetBootstrapVersionInfo",
                     "SetBootstrapLicenseInfo", "SetUpdateManifestURL", "RunLauncher"}));
    EXPECT_EQ(calls[1]["args"][0], "taldercon");
    EXPECT_EQ(calls[2]["args"][0].asUInt64(), reinterpret_cast<std::uintptr_t>(logging::share()));
    EXPECT_EQ(calls[3]["args"][0], BootstrapBuildConfig.version);
    EXPECT_EQ(calls[3]["args"][1], BootstrapBuildConfig.commitId);
    EXPECT_EQ(calls[3]["args"][2], BootstrapBuildConfig.buildTime);
    EXPECT_EQ(calls[4]["args"][0], getSerializedCredits());
    EXPECT_EQ(calls[5]["args"][0], BootstrapBuildConfig.launcherManifestUrl);
    const Json::Value& run = calls[6]["args"];
    EXPECT_EQ(run[0], temp.text("game data"));  // resolved, the link followed
    EXPECT_EQ(run[1], "");
    EXPECT_EQ(run[2], "relative/locks");  // as given, not made absolute
    EXPECT_EQ(run[3], 2);
    ASSERT_EQ(run[4].size(), 2u);
    EXPECT_EQ(run[4][0], program);
    EXPECT_EQ(run[4][1], option);

    // Here the path is shortened to its last component behind /.../, whereas the text for a failed
    // load gives it in full.
    EXPECT_EQ(crumbs("startup"), Names({"Starting /.../launcher.bundle", "Running launcher!"}));
    EXPECT_EQ(crumbs("shutdown"), Names({"Launcher ended with " + std::to_string(result)}));
    EXPECT_TRUE(client.capturedEvents().empty());
    EXPECT_TRUE(platform.alerts.empty());
    // The core's line lands in the same log, in its place.
    EXPECT_EQ(texts(), Names({"Starting /.../launcher.bundle", "Running launcher!",
                              "Logging is open, passing it to Launcher Core.",
                              "[Info: sample launcher core] Running in " + temp.text("game data"),
                              "Launcher ended with " + std::to_string(result)}));
  }
}

TEST_F(StartLibraryTest, ClosedLogIsNotHandedOverAndAbsentLockDirectoryIsEmpty) {
  install(Variant::Full);
  ASSERT_FALSE(logging::isOpen());
  sample_core::ScopedCore core(temp.text("calls.jsonl"));
  EXPECT_TRUE(StartLibrary(*settings, 0, nullptr));

  const std::vector<Json::Value> calls = core.calls();
  ASSERT_EQ(sample_core::callNames(calls),
            Names({"GetABIVersion", "SetLauncherType", "SetBootstrapVersionInfo",
                   "SetBootstrapLicenseInfo", "SetUpdateManifestURL", "RunLauncher"}));
  const Json::Value& run = calls.back()["args"];
  // The arguments name no lock directory; the core gets an empty string for it and not a null
  // pointer.
  EXPECT_EQ(run[2], "");
  EXPECT_EQ(run[3], 0);
  EXPECT_TRUE(run[4].isNull());
  // With no handler to receive them, lines stay in the buffer, so the notice is searched for
  // there.
  for (const std::string& line : captured::bufferedLines()) {
    EXPECT_EQ(line.find("Logging is open"), std::string::npos) << line;
  }
  EXPECT_EQ(crumbs("shutdown"), Names({"Launcher ended with 0"}));
}

TEST_F(StartLibraryTest, DirectoryThatCannotBeMadeAbsoluteEndsTheStartWithAnEvent) {
  struct Case {
    const char* name;
    bool gameDataMissing;
    std::string event;
  };
  const Case cases[] = {
      {"game data", true, "Could not determine absolute path for GameDataDirectory!"},
      {"launcher component", false,
       "Could not determine absolute path for the core launcher component!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client is shared by both cases, and exactly one event is expected from each.
    client.events.clear();
    captureLines();
    lines.clear();
    sample_core::ScopedCore core(temp.text("calls.jsonl"));
    // The component directory is missing in both cases; with the game-data
    // directory missing too, it is never examined.
    settings->gameDataDirectory = c.gameDataMissing ? temp / "no data" : temp / "game data";
    settings->launcherComponentDirectory = temp / "no launcher";
    EXPECT_FALSE(StartLibrary(*settings, 0, nullptr));

    const auto events = client.capturedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].severity, sentry::details::Severity::Error);
    // The event text begins with a log prefix, so only its end is compared. Including the end of
    // the prefix makes sure that the message matches from its first character.
    EXPECT_TRUE(events[0].text.ends_with(")] " + c.event)) << events[0].text;
    EXPECT_EQ(texts(), Names({c.event}));
    // No breadcrumb at all means that the start ended before it announced the library, which is
    // the first breadcrumb of a normal run.
    EXPECT_TRUE(client.capturedBreadCrumbs().empty());
    EXPECT_TRUE(platform.alerts.empty());
    EXPECT_TRUE(core.calls().empty());
  }
}

// Only an absent bundle gets the hint about the first run, since the core may still have to be
// downloaded. A bundle that exists but has the wrong version or no loadable code points to the
// installation instead.
TEST_F(StartLibraryTest, CoreThatCannotBeLoadedIsShownWithItsStatusAndHint) {
  struct Case {
    const char* name;
    std::optional<Variant> variant;
    std::string statusAndHint;
  };
  const Case cases[] = {
      {"no bundle", std::nullopt, "LoadErrorNotPresent" + kRule + kFirstRunHint},
      {"version 2", Variant::Abi2, "LoadErrorABIMismatch" + kRule + kReinstallHint},
      {"no loadable code", Variant::NotALibrary, "LoadErrorABIMismatch" + kRule + kReinstallHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away what the case before installed. In the first pass there is nothing to remove,
    // which remove_all does not treat as an error.
    std::filesystem::remove_all(bundleText());
    if (c.variant) install(*c.variant);
    client.breadcrumbs.clear();
    platform.alerts.clear();
    captureLines();
    lines.clear();
    EXPECT_FALSE(StartLibrary(*settings, 0, nullptr));

    // The path holds a blank: it is written between single quotes.
    const std::string text =
        "Couldn't load launcher core from '" + bundleText() + "': " + c.statusAndHint;
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].body, text);
    EXPECT_EQ(platform.alerts[0].heading, settings->windowTitle);
    EXPECT_EQ(platform.alerts[0].buttons, Names({"OK"}));
    EXPECT_EQ(crumbs("startup"), Names({"Starting /.../launcher.bundle", text}));
    // The failure is the last breadcrumb and carries the error level; no event is sent for it.
    EXPECT_EQ(*client.capturedBreadCrumbs().back().level, "error");
    EXPECT_TRUE(client.capturedEvents().empty());
    // The start notice comes first and the failure second. The count has to be right before
    // lines[1] is read.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("[Error: ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(")] " + text)) << lines[1];
  }
}

// The library's file name comes from the first system test that holds:
// Windows, then macOS, then Linux. A name that is not installed shows in the
// failure text; without any, the start ends with an event.
TEST_F(StartLibraryTest, LibraryFileNameFollowsTheSystem) {
  using zelvik::platform::SystemAnswers;
  struct Case {
    const char* name;
    // Filled by position: in the rows below, the first value stands for Windows, the second for
    // Linux and the fourth for macOS. The third is false and the fifth true in every row.
    SystemAnswers system;
    std::string fileName;  // "": no suitable branch
  };
  const Case cases[] = {
      {"windows", {true, false, false, false, true}, "launcher.dll"},
      {"macos", {false, false, false, true, true}, "launcher.bundle"},
      {"linux", {false, true, false, false, true}, "liblauncher.so"},
      {"windows_first", {true, true, false, true, true}, "launcher.dll"},
      {"macos_before_linux", {false, true, false, true, true}, "launcher.bundle"},
      {"none", {false, false, false, false, true}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the system's answers for this pass only, so each case starts from its own row.
    const zelvik::platform::ScopedSystemAnswers system(c.system);
    client.breadcrumbs.clear();
    client.events.clear();
    platform.alerts.clear();
    captureLines();
    lines.clear();
    sample_core::ScopedCore core(temp.text("calls.jsonl"));
    EXPECT_FALSE(StartLibrary(*settings, 0, nullptr));
    EXPECT_TRUE(core.calls().empty());

    if (c.fileName.empty()) {
      const auto events = client.capturedEvents();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].severity, sentry::details::Severity::Error);
      EXPECT_TRUE(events[0].text.ends_with(")] StartLibrary: No suitable branch for this OS"))
          << events[0].text;
      ASSERT_EQ(texts(), Names({"StartLibrary: No suitable branch for this OS"}));
      EXPECT_TRUE(lines[0].starts_with("[Error: ")) << lines[0];
      EXPECT_TRUE(client.capturedBreadCrumbs().empty());
      EXPECT_TRUE(platform.alerts.empty());
      // Without a file name there is no library to announce or to fail on, so the checks after
      // this do not apply.
      continue;
    }
    const std::string library = temp.text("game data/launcher/" + c.fileName);
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].body, "Couldn't load launcher core from '" + library +
                                           "': LoadErrorNotPresent" + kRule + kFirstRunHint);
    const Names startup = crumbs("startup");
    // The second breadcrumb belongs to the failure, whose full text is already compared as the
    // alert body; only the shortened name in the first is checked here.
    ASSERT_EQ(startup.size(), 2u);
    EXPECT_EQ(startup[0], "Starting /.../" + c.fileName);
    EXPECT_TRUE(client.capturedEvents().empty());
  }
}

}  // namespace
