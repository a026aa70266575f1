// The in-process flow against the content service: the macOS branch as the
// build answers, the Windows branch and other systems through installed
// system answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "application/BuildConfig.h"
#include "application/InProcessFlow.h"
#include "inproc/inproc_fixture.h"
#include "lzma/lzma_fixtures.h"
#include "net/HostMigration.h"
#include "net/NetQueue.h"
#include "platform/Platform.h"
#include "support/CapturedLog.h"

namespace {

using inproc_test::NativeChildren;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using update_test::Encoding;
using zelvik::platform::ScopedSystemAnswers;
using zelvik::platform::SystemAnswers;

// Compared with kOther only the first answer differs, and it selects the Windows branch. The
// third, set in kWindowsJar alone, turns on the jar mode with its Java launcher and runtime.
constexpr SystemAnswers kWindows{true, false, false, false, true};
constexpr SystemAnswers kWindowsJar{true, false, true, false, true};
constexpr SystemAnswers kOther{false, false, false, false, true};

// A test serves a launcher manifest, prepares the installed files and calls run, which goes
// through the whole flow as the program would. The outcome is read from the exit code, the files,
// the window calls, the platform's alerts and child processes, and the recorded events. Alerts and
// events pile up over several runs, so tests that loop clear them in between.
class FlowTest : public inproc_test::InProcessTest {
 protected:
  // The host pairs belong to the whole process. They are saved before the body replaces them and
  // put back by the destructor, so neither a configured host nor a test's own pair carries over
  // into another test.
  FlowTest() : savedPairs_(zelvik::net::migrationHostPairs()) {
    zelvik::net::setMigrationHostPairs({{{"", ""}, {"", ""}}});
  }
  ~FlowTest() override { zelvik::net::setMigrationHostPairs(savedPairs_); }

  // Serves the launcher manifest: each component at one version and entry;
  // the bootstrap at its built-in version unless named.
  void serveComponents(std::map<std::string, UpdateEntry> components) {
    // A bootstrap that is due would be updated alone and end the run. Listing it at the built-in
    // version lets the flow go on to the components. The map is a copy, so the caller's stays as
    // it was.
    if (!components.count("launcher-bootstrap-ng")) {
      UpdateEntry current;
      current.version = BootstrapBuildConfig.version;
      current.url = service->url("/bootstrap.json");
      current.sha1 = decision_test::kSha1;
      components.emplace("launcher-bootstrap-ng", current);
    }
    vostek::ProductManifest manifest;
    for (const auto& [name, entry] : components)
      manifest[name] = {test_support::manifestRelease(entry.version, entry.url, entry.sha1)};
    serveManifest(manifest);
  }

  // Runs the flow once with a new queue and returns its exit code; printed receives the standard
  // output. An @ in an option stands for the temporary folder, so "@/a file" becomes the full path
  // of that file. The search starts again from the front after each replacement, so the folder's
  // own path must not contain an @, or the loop would not end.
  int run(std::vector<std::string> options = {}) {
    runArguments = {"/Applications/Taldercon.app/Contents/MacOS/launcher"};
    for (std::string& option : options) {
      for (auto at = option.find('@'); at != std::string::npos; at = option.find('@'))
        option.replace(at, 1, temp.text());
      runArguments.push_back(option);
    }
    zelvik::net::NetQueue queue(userAgent);
    ::testing::internal::CaptureStdout();
    const int code = commonMain(queue, &window, runArguments);
    printed = ::testing::internal::GetCapturedStdout();
    return code;
  }

  // The message texts of a run with these options (built afterwards).
  const Settings& texts(std::vector<std::string> options = {}) { return make(std::move(options)); }

  // Lets a test compare the number, order and text of the boxes in one expectation.
  std::vector<std::string> alertBodies() const {
    std::vector<std::string> bodies;
    for (const auto& alert : platform.alerts) bodies.push_back(alert.body);
    return bodies;
  }
  std::string launcherText(const std::string& relative = "") const {
    return gameDataText("launcher" + (relative.empty() ? "" : "/" + relative));
  }
  // Turns an absolute path into one relative to temp by cutting off the root and the slash after
  // it: with a root of "/tmp/t", six characters, "/tmp/t/a/b" is cut at 7 and gives "a/b". The
  // path must lie below the root; the root itself would make substr throw.
  std::string read(const std::string& absolute) const {
    return temp.read(absolute.substr(temp.text().size() + 1));
  }
  bool exists(const std::string& absolute) const {
    return temp.exists(absolute.substr(temp.text().size() + 1));
  }

  std::vector<std::string> runArguments;

 private:
  zelvik::net::MigrationHostPairs savedPairs_;
};

// The installed version 1.1.0 differs from the served 1.2.0, so the component is due. The folder
// afterwards matches the release: changed files are replaced, the stray is gone, and the version
// file is written although the release does not list it. On this system the flow ends after the
// update, with no child started and the window left open.
TEST_F(FlowTest, MacOSInstallsTheDueLauncherComponentAndStartsNothing) {
  const std::string packed = lzma_fixtures::makeData(50000, 5);
  auto files = releaseFiles("core");
  files.dir("launcher.bundle");
  files.file("launcher.bundle/core", "core binary", true);
  files.file("resources/packed.bin", packed, false, Encoding::Lzma);
  files.file("readme.txt", "read me");
  serveComponents({{"launcher-core-ng", publish(files, "/core.json", "1.2.0")}});
  gameDataFile("launcher/.version", "1.1.0");
  gameDataFile("launcher/stray.txt", "left from before");
  gameDataFile("launcher/readme.txt", "old text");

  EXPECT_EQ(run(), 0);

  EXPECT_EQ(read(launcherText("launcher.bundle/core")), "core binary");
  // Compared inside EXPECT_TRUE so that a failure does not print 50000 bytes of binary data.
  EXPECT_TRUE(read(launcherText("resources/packed.bin")) == packed);
  EXPECT_EQ(read(launcherText("readme.txt")), "read me");
  EXPECT_FALSE(exists(launcherText("stray.txt")));
  const std::string core = launcherText("launcher.bundle/core").substr(temp.text().size() + 1);
  EXPECT_EQ(temp.mode(core) & 0111, 0111u);
  // No execute bit may be set for a file that the release does not mark as executable.
  EXPECT_EQ(temp.mode(launcherText("readme.txt").substr(temp.text().size() + 1)) & 0111, 0u);
  EXPECT_EQ(read(launcherText(".version")), "1.2.0");
  EXPECT_FALSE(temp.exists("tmp/TalderconLauncher/VostekStaging"));
  EXPECT_EQ(printed, BootstrapBuildConfig.launcherManifestUrl + "\nOK\n");
  EXPECT_THAT(platform.children, IsEmpty());
  EXPECT_THAT(platform.alerts, IsEmpty());
  EXPECT_THAT(window.calls(), Contains("setStatusText Updating Taldercon Launcher..."));
  EXPECT_THAT(window.calls(), ::testing::Not(Contains("closeWindow")));
  EXPECT_THAT(breadcrumbs(), Contains("info update: Game launcher outdated!"));
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(FlowTest, AnObjectMissingOnBothHostsLeavesTheComponentAsItWas) {
  test_support::ContentService fallback(0);
  zelvik::net::setMigrationHostPairs(
      {{{service->url("").substr(7), fallback.url("").substr(7)}, {"", ""}}});
  auto files = releaseFiles("core");
  files.file("present.txt", "present");
  files.file("missing.txt", "missing content");
  const UpdateEntry entry = publish(files, "/core.json", "1.2.0");
  serveComponents({{"launcher-core-ng", entry}});
  // Objects are addressed by the SHA-1 of their content, so the URL follows from the text. Only
  // the object is removed; the release's manifest still lists it.
  const std::string missing = files.objectUrl(SHA1::from_string("missing content"));
  service->remove(missing);
  gameDataFile("launcher/.version", "1.1.0");
  gameDataFile("launcher/stray.txt", "left from before");

  EXPECT_EQ(run(), 1);

  // The other file could be downloaded, yet it is not installed and the stray is still there. The
  // target folder may only be changed once everything needed has arrived.
  EXPECT_EQ(read(launcherText(".version")), "1.1.0");
  EXPECT_EQ(read(launcherText("stray.txt")), "left from before");
  EXPECT_FALSE(exists(launcherText("present.txt")));
  // One attempt on the host that the treatment group puts first, then four
  // on the other.
  const size_t onService = service->requests(missing).size();
  const size_t onFallback = fallback.requests(missing).size();
  EXPECT_GE(onService, 1u);
  EXPECT_GE(onFallback, 1u);
  // The treatment group decides which host is first, so the split may be 1 + 4 or 4 + 1, and only
  // the sum is fixed.
  EXPECT_EQ(onService + onFallback, 5u);
  EXPECT_EQ(printed, BootstrapBuildConfig.launcherManifestUrl + "\n");
  EXPECT_THAT(alertBodies(), ElementsAre(texts().nativeLauncherUpdateError));
  EXPECT_EQ(platform.alerts[0].heading, texts().windowTitle);
  EXPECT_THAT(events(), Contains("error: Updating common component failed!"));
}

// Covers the full way in jar mode: the launcher is installed, then the runtime, and then the
// program just installed as bin/java is really started.
TEST_F(FlowTest, WindowsInJarModeUpdatesLauncherAndRuntimeThenRunsJava) {
  const ScopedSystemAnswers windows(kWindowsJar);
  // The runtime's Java program records how it was started.
  const std::string record = temp.text("java-arguments.txt");
  auto runtime = releaseFiles("jre");
  // A shell script takes the place of Java. It writes its working directory first and then appends
  // one line per argument, so an argument with spaces would still be a single line.
  runtime.file("jre.bundle/Contents/Home/bin/java",
               "#!/bin/sh\npwd > '" + record + "'\nprintf '%s\\n' \"$@\" >> '" + record + "'\n",
               true);
  auto launcher = releaseFiles("java");
  launcher.file("launcher.jar", "a jar");
  serveComponents({{"launcher-java", publish(launcher, "/java.json", "3.0")},
                   {"jre-x64", publish(runtime, "/jre.json", "8u51")}});
  temp.mkdir("Taldercon.app/Contents/runtime/jre-x64");
  NativeChildren native;
  // Copies the fixture's prepared platform state into the object that starts real processes. From
  // here on alerts are collected in native, which is why they are checked there and not in
  // platform.
  static_cast<fake::FakePlatform&>(native) = platform;
  const zelvik::platform::ScopedOperations scoped(native);

  EXPECT_EQ(run({"--flag", "value"}), 0);

  EXPECT_EQ(temp.read("Taldercon.app/Contents/game/launcher.jar"), "a jar");
  EXPECT_EQ(temp.read("Taldercon.app/Contents/game/.version"), "3.0");
  EXPECT_EQ(temp.read("Taldercon.app/Contents/runtime/jre-x64/.version"), "8u51");
  std::vector<std::string> recorded;
  std::istringstream in(temp.read("java-arguments.txt"));
  for (std::string line; std::getline(in, line);) recorded.push_back(line);
  // The first line is the working directory, the game data folder. The rest are the arguments in
  // order, with the user's own options after the main class.
  EXPECT_THAT(recorded, ElementsAre(gameDataText(), "-cp",
                                    temp.text("Taldercon.app/Contents/game/launcher.jar"),
                                    BootstrapBuildConfig.javaMainClass, "--flag", "value"));
  EXPECT_THAT(window.callsStartingWith("setStatusText"),
              ElementsAre("setStatusText Updating Legacy Java Launcher...",
                          "setStatusText Updating Java runtime..."));
  EXPECT_THAT(window.calls(), ::testing::Not(Contains("closeWindow")));
  EXPECT_THAT(native.alerts, IsEmpty());
  // Each of the two component updates prints its own OK after the manifest's address.
  EXPECT_EQ(printed, BootstrapBuildConfig.launcherManifestUrl + "\nOK\nOK\n");
}

TEST_F(FlowTest, AFailedComponentUpdateShowsItsOwnBoxAndStopsThere) {
  const ScopedSystemAnswers windows(kWindowsJar);
  temp.mkdir("Taldercon.app/Contents/runtime/jre-x64");
  auto launcher = releaseFiles("java");
  launcher.file("launcher.jar", "a jar");
  auto runtime = releaseFiles("jre");
  runtime.file("release", "jre");
  const UpdateEntry goodLauncher = publish(launcher, "/java.json", "3.0");
  const UpdateEntry goodRuntime = publish(runtime, "/jre.json", "8u51");
  UpdateEntry badLauncher = goodLauncher;
  badLauncher.sha1 = std::string(40, 'c');
  UpdateEntry badRuntime = goodRuntime;
  badRuntime.sha1 = std::string(40, 'd');

  struct Case {
    const char* name;
    UpdateEntry launcher;
    UpdateEntry runtime;
    // A pointer to the member rather than the text itself, because the message comes from settings
    // that are built only after the run.
    std::string Settings::*box;
    size_t runtimeManifestRequests;
  };
  // The order matters. The second case installs launcher 3.0 before its runtime fails; were it
  // first, the launcher would no longer be due and its bad hash would never be noticed. A failed
  // launcher stops the flow before the runtime's manifest is requested, while a runtime manifest
  // with the wrong hash is tried four times.
  const std::vector<Case> cases = {
      {"launcher", badLauncher, goodRuntime, &Settings::legacyLauncherUpdateError, 0},
      {"runtime", goodLauncher, badRuntime, &Settings::runtimeUpdateError, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serveComponents({{"launcher-java", c.launcher}, {"jre-x64", c.runtime}});
    platform.alerts.clear();
    recorder.events.clear();
    // The service keeps its request log over both cases, so only the difference belongs to this
    // run.
    const size_t before = service->requests("/jre.json").size();
    EXPECT_EQ(run(), 1);
    EXPECT_THAT(alertBodies(), ElementsAre(texts().*c.box));
    EXPECT_THAT(events(), ElementsAre("error: Updating common component failed!"));
    EXPECT_EQ(service->requests("/jre.json").size(), before + c.runtimeManifestRequests);
    EXPECT_THAT(platform.children, IsEmpty());
  }
}

// With both options the installation is removed and the run ends with 0; with --repair alone it
// ends with 0 as well. Neither run asks the service for anything. The unlisted keep.txt shows that
// the application directory is not simply emptied.
TEST_F(FlowTest, WindowsCleanRemovesTheInstallationAndRepairEndsEarly) {
  const ScopedSystemAnswers windows(kWindows);
  const std::vector<std::string> installation = {"tmp/a",       "game/b/c",      "runtime/d",
                                                 "tools/e",     "nativelog.txt", "launcherLog.txt",
                                                 "launcher.dll"};
  auto install = [&] {
    for (const std::string& entry : installation)
      temp.write("Taldercon.app/Contents/" + entry, "x");
    temp.write("Taldercon.app/Contents/keep.txt", "kept");
  };

  install();
  EXPECT_EQ(run({"--repair", "--clean"}), 0);
  // The top folders themselves must be gone, not just the files that were put into them.
  for (const char* entry :
       {"tmp", "game", "runtime", "tools", "nativelog.txt", "launcherLog.txt", "launcher.dll"})
    EXPECT_FALSE(temp.exists(std::string("Taldercon.app/Contents/") + entry)) << entry;
  EXPECT_EQ(temp.read("Taldercon.app/Contents/keep.txt"), "kept");

  EXPECT_EQ(run({"--repair"}), 0);
  EXPECT_THAT(service->requests(), IsEmpty());
  EXPECT_THAT(platform.alerts, IsEmpty());

  // Only the whole argument counts; anything else goes on to the decision.
  for (const char* argument : {"--Clean", "--clean=1", "--cleaner", "--Repair"}) {
    SCOPED_TRACE(argument);
    install();
    const size_t before = service->requests().size();
    run({argument});
    EXPECT_EQ(temp.read("Taldercon.app/Contents/game/b/c"), "x");
    // One more request than before shows that the run went past the option checks to the decision.
    // Its exit code does not matter here.
    EXPECT_EQ(service->requests().size(), before + 1);
  }
}

// The core component is due as well but must wait for a later run. The bootstrap's version is the
// one built into the program and not read from a file, so 99.0 stays due in both rounds even after
// it has been installed.
TEST_F(FlowTest, ADueBootstrapIsUpdatedAloneAndItsFailureIsReportedPerSystem) {
  auto bootstrap = releaseFiles("bootstrap");
  bootstrap.file("Contents/MacOS/launcher", "new bootstrap", true);
  const UpdateEntry good = publish(bootstrap, "/bootstrap-new.json", "99.0");
  auto core = releaseFiles("core");
  core.file("core.txt", "core");
  const UpdateEntry coreEntry = publish(core, "/core.json", "1.2.0");

  // The null pointer stands for the build's own answers, which give the macOS branch.
  for (const SystemAnswers* answers : {&kWindows, static_cast<const SystemAnswers*>(nullptr)}) {
    const bool windows = answers != nullptr;
    SCOPED_TRACE(windows ? "Windows" : "macOS");
    const SystemAnswers chosen = windows ? *answers : SystemAnswers{};
    const ScopedSystemAnswers system(chosen);
    serveComponents({{"launcher-bootstrap-ng", good}, {"launcher-core-ng", coreEntry}});
    platform.alerts.clear();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(temp.read("Taldercon.app/Contents/MacOS/launcher"), "new bootstrap");
    EXPECT_EQ(temp.mode("Taldercon.app/Contents/MacOS/launcher") & 0111, 0111u);
    // The core would go below the application directory on Windows and below the game data folder
    // on macOS, so both places are checked.
    EXPECT_FALSE(temp.exists("Taldercon.app/Contents/game/core.txt"));
    EXPECT_FALSE(exists(launcherText("core.txt")));
    EXPECT_THAT(platform.children, IsEmpty());
    EXPECT_THAT(platform.alerts, IsEmpty());
    EXPECT_THAT(breadcrumbs(), Contains("info update: Updating bootstrap..."));

    UpdateEntry broken = good;
    broken.sha1 = std::string(40, 'b');
    serveComponents({{"launcher-bootstrap-ng", broken}, {"launcher-core-ng", coreEntry}});
    recorder.events.clear();
    EXPECT_EQ(run(), 1);
    EXPECT_THAT(alertBodies(), ElementsAre(texts().nativeLauncherUpdateError));
    // The box is the same on both systems, but only macOS records an event for the failure.
    if (windows)
      EXPECT_THAT(events(), IsEmpty());
    else
      EXPECT_THAT(events(), ElementsAre("error: Updating bootstrap failed!"));
    // Without this the file from the first round would satisfy the second round's check even if
    // nothing were installed.
    temp.write("Taldercon.app/Contents/MacOS/launcher", "old");
  }
}

TEST_F(FlowTest, WindowsWithNothingDueClosesTheWindowAndStartsTheCore) {
  const ScopedSystemAnswers windows(kWindows);
  serveComponents({{"launcher-core-ng",
                    {"1.2.0", service->url("/core.json"), decision_test::kSha1, std::nullopt}}});
  // The same version as served, so nothing is due and the flow goes straight to the start.
  temp.write("Taldercon.app/Contents/game/.version", "1.2.0");

  // No launcher core is installed: its start fails after the window closed.
  EXPECT_EQ(run(), 1);
  // The window is closed before the core is loaded, so the failure can only be shown in a platform
  // box.
  EXPECT_EQ(window.calls().back(), "closeWindow");
  EXPECT_THAT(events(), Contains("error: Start library failed!"));
  ASSERT_FALSE(platform.alerts.empty());
  EXPECT_EQ(platform.alerts.back().body, texts().runtimeStartError);
}

// Both installed versions match the served ones, so the run goes straight to starting Java. Unlike
// the start of the core, this one leaves the window open when it fails.
TEST_F(FlowTest, WindowsInJarModeWithAJavaStartRefusedShowsTheRuntimeBox) {
  const ScopedSystemAnswers windows(kWindowsJar);
  serveComponents(
      {{"launcher-java", {"3.0", service->url("/java.json"), decision_test::kSha1, std::nullopt}},
       {"jre-x64", {"8u51", service->url("/jre.json"), decision_test::kSha1, std::nullopt}}});
  temp.write("Taldercon.app/Contents/game/.version", "3.0");
  temp.write("Taldercon.app/Contents/runtime/jre-x64/.version", "8u51");
  platform.childOutcome = {false, 0, "LaunchRefused", "launch path not accessible"};

  EXPECT_EQ(run(), 1);
  // The refused start is recorded too, which proves that the flow tried it once and did not repeat
  // it.
  ASSERT_THAT(platform.children, ::testing::SizeIs(1));
  EXPECT_TRUE(platform.children[0].executable.ends_with("/bin/java"))
      << platform.children[0].executable;
  EXPECT_THAT(events(), ElementsAre("error: Start jar failed!"));
  EXPECT_THAT(alertBodies(), ElementsAre(texts().runtimeStartError));
  EXPECT_EQ(platform.alerts[0].heading, texts().windowTitle);
  EXPECT_THAT(window.calls(), ::testing::Not(Contains("closeWindow")));
}

// Each row must end with one event and no request. In the row with both bad directories only the
// start directory is reported, so that check comes first. An unknown system ends with 0 and
// without a box, though it does record an error.
TEST_F(FlowTest, DirectoryChecksAndOtherSystemsEndBeforeTheDecision) {
  // A path that exists but is a regular file, so it can't serve as the start directory.
  temp.write("a file", "");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const SystemAnswers* answers;
    int code;
    std::string event;
    // Chooses between the two directory boxes and is read only for rows without system answers,
    // since the other system shows none.
    bool startBox;
  };
  const std::vector<Case> cases = {
      {"start directory",
       {"--workDir", "@/a file"},
       nullptr,
       1,
       "error: Invalid start directory!",
       true},
      {"application directory",
       {"--nativeStartupPath", "@/nowhere"},
       nullptr,
       1,
       "error: Could not access application directory.",
       false},
      {"both",
       {"--workDir", "@/a file", "--nativeStartupPath", "@/nowhere"},
       nullptr,
       1,
       "error: Invalid start directory!",
       true},
      {"another system", {}, &kOther, 0, "error: Unrecognized OS!", false},
  };
  // Each event names its own statement.
  std::map<std::string, std::string> origins;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SystemAnswers chosen = c.answers ? *c.answers : SystemAnswers{};
    const ScopedSystemAnswers system(chosen);
    platform.alerts.clear();
    recorder.events.clear();
    EXPECT_EQ(run(c.options), c.code);
    EXPECT_THAT(events(), ElementsAre(c.event));
    // If the expectation above failed there may be no event, and front() on an empty list is
    // undefined.
    if (!recorder.events.empty())
      origins[c.event] = captured::statementOrigin(recorder.events.front().text);
    EXPECT_THAT(service->requests(), IsEmpty());
    if (c.answers) {
      EXPECT_THAT(platform.alerts, IsEmpty());
    } else {
      const Settings& expected = texts(c.options);
      EXPECT_THAT(alertBodies(), ElementsAre(c.startBox ? expected.startDirectoryError
                                                        : expected.applicationDirectoryError));
    }
  }
  std::set<std::string> distinct;
  for (const auto& [event, origin] : origins) {
    EXPECT_TRUE(origin.starts_with("InProcessFlow.cpp(")) << event << ": " << origin;
    distinct.insert(origin);
  }
  // Four rows give three different messages, as "both" repeats the first. Each message must come
  // from its own statement in the flow's source, so three origins are expected; fewer would mean
  // that two messages share one.
  EXPECT_EQ(distinct.size(), 3u);
}

}  // namespace
