// End-to-end runs of the real program (see Sandbox.h) against a content
// service on 127.0.0.1 that serves a launcher manifest from a folder.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application/BuildConfig.h"
#include "e2e/Sandbox.h"
#include "support/ContentService.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Args = std::vector<std::string>;
using sample_core::Variant;

// The program runs with the test build constants, as this test does.
const std::string& kManifestUrl = BootstrapBuildConfig.launcherManifestUrl;
const std::vector<std::string> kCoreCalls = {
    "GetABIVersion",           "SetLauncherType",      "SetLogger",  "SetBootstrapVersionInfo",
    "SetBootstrapLicenseInfo", "SetUpdateManifestURL", "RunLauncher"};

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    // The bootstrap is current (the build's version); the launcher core is
    // offered as 2.0.
    const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
    service.put(kManifestUrl,
                test_support::launcherManifestText(
                    {{"launcher-bootstrap-ng",
                      {test_support::manifestRelease("1.1.26", service.url("/b.json"), sha1)}},
                     {"launcher-core-ng",
                      {test_support::manifestRelease("2.0", service.url("/c.json"), sha1)}}}));
    sandbox.installCore(Variant::Full);
  }

  std::string versionFile() const { return sandbox.launcherDirectory() + "/.version"; }
  std::string javaVersionFile() const { return sandbox.appData() + "/runtime/jre-x64/.version"; }
  std::vector<std::string> logMessages() const {
    std::vector<std::string> result;
    for (const std::string& line : e2e::linesOf(sandbox.read(sandbox.logFile())))
      result.push_back(e2e::messageOf(line));
    return result;
  }
  size_t manifestRequests() { return service.requests(kManifestUrl).size(); }

  e2e::Sandbox sandbox;
  test_support::ContentService service;
};

TEST_F(EndToEnd, PlainStartRunsTheCore) {
  sandbox.write(versionFile(), "2.0");
  sandbox.write(sandbox.logFile(), "the log of an earlier run\n");
  const e2e::Run run = sandbox.run({{"--first", "second value"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kManifestUrl + "\n");
  EXPECT_EQ(manifestRequests(), 1u);

  // The file starts afresh with the line logged before it was opened. Only
  // the crash-report queue's worker may have logged earlier, on its own thread.
  std::vector<std::string> log;
  for (const std::string& line : e2e::linesOf(sandbox.read(sandbox.logFile()))) {
    if (line.find("NetQueue.cpp(") == std::string::npos) log.push_back(e2e::messageOf(line));
  }
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Running launcher bootstrap (version 1.1.26)");
  EXPECT_THAT(log, Not(::testing::Contains("the log of an earlier run")));
  const auto runtime = std::find(log.begin(), log.end(), "Native Launcher Version: 1.1.26");
  ASSERT_LE(runtime + 10, log.end());
  EXPECT_THAT(
      std::vector<std::string>(runtime, runtime + 10),
      ElementsAre("Native Launcher Version: 1.1.26",
                  "Operating System: OSX Version 12.1 (Build 21C52)",
                  "Application Data directory: /.../taldercon", "Executable Path: /.../Taldercon",
                  "App Directory dir: /.../Contents", "Game data directory: /.../taldercon",
                  "Launcher dir: /.../launcher", "Java dir: /.../jre-x64",
                  "TmpDir dir: /.../TalderconLauncher", "x64: true"));
  EXPECT_THAT(log, ::testing::Contains("Launcher ended with 0"));

  EXPECT_EQ(sandbox.coreCallNames(), kCoreCalls);
  const std::vector<Json::Value> calls = sandbox.coreCalls();
  ASSERT_EQ(calls.size(), kCoreCalls.size());
  EXPECT_EQ(calls[5]["args"][0].asString(), kManifestUrl);
  const Json::Value& runArgs = calls[6]["args"];
  EXPECT_EQ(runArgs[0].asString(), sandbox.appData());
  EXPECT_EQ(runArgs[1].asString(), "");
  EXPECT_EQ(runArgs[2].asString(), "");
  EXPECT_EQ(runArgs[3].asInt(), 3);
  Json::Value argv(Json::arrayValue);
  for (const std::string& argument :
       {sandbox.executable(), std::string("--first"), std::string("second value")}) {
    argv.append(argument);
  }
  EXPECT_EQ(runArgs[4], argv);
  EXPECT_TRUE(sandbox.updaterRuns().empty());
}

TEST_F(EndToEnd, OnlyTheExactLauncherUiOptionLeavesTheLogFileAlone) {
  struct Case {
    std::string argument;
    bool logFileKept;
  };
  const Case cases[] = {
      {"--launcherui", true},
      {"--LauncherUI", false},
      {"--launcheruiX", false},
      // The log stays in the application-data folder whatever the game-data
      // directory (the core is taken from where it is installed).
      {"--workDir=", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    e2e::Sandbox box;
    box.installCore(Variant::Full);
    box.write(box.launcherDirectory() + "/.version", "2.0");
    box.write(box.logFile(), "the log of an earlier run\n");
    Args arguments = {c.argument};
    if (c.argument == "--workDir=") {
      arguments = {"--workDir=" + box.path("elsewhere"),
                   "--launcherComponentDir=" + box.launcherDirectory()};
    }
    const e2e::Run run = box.run({arguments});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string log = box.read(box.logFile());
    if (c.logFileKept) {
      EXPECT_EQ(log, "the log of an earlier run\n");
      // Without a log file the core is not handed the log.
      EXPECT_THAT(box.coreCallNames(),
                  AllOf(Not(::testing::Contains("SetLogger")), ::testing::Contains("RunLauncher")));
    } else {
      EXPECT_THAT(log, AllOf(Not(HasSubstr("earlier run")),
                             HasSubstr("] Running launcher bootstrap (version 1.1.26)\n")));
      EXPECT_EQ(box.coreCallNames(), kCoreCalls);
    }
  }
}

TEST_F(EndToEnd, WhatTheCoreReturnsIsOnlyLogged) {
  for (const int result : {3, -1}) {
    e2e::Sandbox box;
    box.installCore(Variant::Full);
    box.write(box.launcherDirectory() + "/.version", "2.0");
    const e2e::Run run = box.run({.environment = {{"SAMPLE_CORE_RESULT", std::to_string(result)}}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(box.read(box.logFile()),
                HasSubstr("] Launcher ended with " + std::to_string(result) + "\n"));
  }
}

TEST_F(EndToEnd, ExecutableThatIsNotWritableStopsTheStart) {
  // An ordinary user cannot write a file of mode 0555, so the run is made as
  // one (nobody) when the tests run as root, for whom every mode is writable.
  ASSERT_EQ(::chmod(sandbox.executable().c_str(), 0555), 0);
  const e2e::Run run = sandbox.run({.unprivileged = true});
  EXPECT_EQ(run.status, 255);
  EXPECT_THAT(run.err,
              HasSubstr("Taldercon Launcher\nUnable to start Taldercon, if you are running "
                        "from a dmg, please drag to Applications and try again.\n"));
  EXPECT_THAT(logMessages(),
              ::testing::Contains("main executable is not writable: /.../Taldercon"));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(service.requests().size(), 0u);
  EXPECT_TRUE(sandbox.coreCalls().empty());
}

TEST_F(EndToEnd, NetworkLibraryThatCannotBeSetUpStopsTheStart) {
  const e2e::Run run = sandbox.run({.environment = {{"ZELVIK_E2E_NETWORK_INIT", "fail"}}});
  EXPECT_EQ(run.status, 255);
  EXPECT_THAT(run.err,
              HasSubstr("Taldercon Launcher\nUnable to initialize the network library.\n"));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(service.requests().size(), 0u);
  EXPECT_TRUE(sandbox.coreCalls().empty());
  // The start-up flow itself logs nothing for this case.
  for (const std::string& line : e2e::linesOf(sandbox.read(sandbox.logFile()))) {
    if (line.find("mainOSX.cpp(") != std::string::npos) {
      EXPECT_THAT(line, Not(HasSubstr("[Error: ")));
    }
  }
}

TEST_F(EndToEnd, UpdateRoadRunsTheUpdaterAndRelaunches) {
  struct Case {
    Args arguments;
    Args relaunched;
  };
  // "--repair" reaches the updater but not the new instance, which would
  // otherwise force the update again and again.
  const Case cases[] = {
      {{}, {}},
      {{"first", "--second=2 3"}, {"first", "--second=2 3"}},
      {{"--repair", "--launcherui"}, {"--launcherui"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    e2e::Sandbox box;
    box.installCore(Variant::Full);
    box.write(box.launcherDirectory() + "/.version", "1.0");
    // The updater installs the offered version, so the new instance is current.
    const e2e::Run run =
        box.run({c.arguments,
                 {{"ZELVIK_SAMPLE_UPDATER_INSTALL", box.launcherDirectory() + "/.version=2.0"}}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(box.awaitRelaunchedInstance(), std::optional<int>(0));

    const std::vector<Json::Value> updates = box.updaterRuns();
    ASSERT_EQ(updates.size(), 1u);
    Json::Value expected(Json::arrayValue);
    for (const std::string& argument :
         {std::string("--nativePath"), box.bundle(), std::string("--nativeStartupPath"),
          box.bundle() + "/Contents", std::string("--nativeExecutable"), box.executable()}) {
      expected.append(argument);
    }
    for (const std::string& argument : c.arguments) expected.append(argument);
    EXPECT_EQ(updates[0]["arguments"], expected);
    EXPECT_EQ(updates[0]["workingDirectory"].asString(), box.bundle());

    // The new instance started the core with the arguments it was given.
    const std::vector<Json::Value> calls = box.coreCalls();
    ASSERT_FALSE(calls.empty());
    Json::Value argv(Json::arrayValue);
    argv.append(box.executable());
    for (const std::string& argument : c.relaunched) argv.append(argument);
    EXPECT_EQ(calls.back()["call"].asString(), "RunLauncher");
    EXPECT_EQ(calls.back()["args"][4], argv);
  }
}

TEST_F(EndToEnd, RelaunchStartsTheBootstrapThatTheUpdaterInstalled) {
  // An updater puts the new bootstrap in place of the running one; the new
  // instance must be started from the bundle, not from the replaced file.
  sandbox.write(versionFile(), "1.0");
  const e2e::Run run =
      sandbox.run({{"--x"},
                   {{"ZELVIK_SAMPLE_UPDATER_INSTALL", versionFile() + "=2.0"},
                    {"ZELVIK_SAMPLE_UPDATER_COPY",
                     std::string(ZELVIK_E2E_BOOTSTRAP) + "=" + sandbox.executable()}}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(sandbox.awaitRelaunchedInstance(), std::optional<int>(0));
  EXPECT_EQ(sandbox.updaterRuns().size(), 1u);
  EXPECT_THAT(sandbox.coreCallNames(), ::testing::Contains("RunLauncher"));
}

TEST_F(EndToEnd, FailingUpdaterEndsWithOne) {
  struct Case {
    const char* name;
    bool updaterMissing;
    Args errorLines;
  };
  const Case cases[] = {
      {"exit status 3", false, {}},
      // The system refuses the start: its name and reason, then the same end.
      {"updater missing", true, {"NSInvalidArgumentException", "launch path not accessible"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    box.installCore(Variant::Full);
    box.write(box.launcherDirectory() + "/.version", "1.0");
    if (c.updaterMissing) {
      ASSERT_EQ(::unlink(box.updater().c_str()), 0);
    }
    const e2e::Run run = box.run({{"--x"}, {{"ZELVIK_SAMPLE_UPDATER_STATUS", "3"}}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(box.updaterRuns().size(), c.updaterMissing ? 0u : 1u);
    EXPECT_EQ(box.awaitRelaunchedInstance(), std::nullopt);
    EXPECT_TRUE(box.coreCalls().empty());
    // The updater's lines end the log.
    std::vector<std::string> log;
    for (const std::string& line : e2e::linesOf(box.read(box.logFile()))) {
      if (line.find("mainOSX.cpp(") != std::string::npos) log.push_back(e2e::messageOf(line));
    }
    Args expected = {"Running launcher bootstrap (version 1.1.26)",
                     "We need to update - starting the updater."};
    expected.insert(expected.end(), c.errorLines.begin(), c.errorLines.end());
    expected.push_back("Updater failed for some reason... exiting with error.");
    EXPECT_EQ(log, expected);
    EXPECT_THAT(run.err, Not(HasSubstr("Taldercon Launcher\n")));
  }
}

TEST_F(EndToEnd, FailedRelaunchIsShownAndEndsWithOne) {
  // The updater leaves no program in the bundle to start again.
  sandbox.write(sandbox.path("not a program"), "text");
  sandbox.write(versionFile(), "1.0");
  const e2e::Run run =
      sandbox.run({.environment = {{"ZELVIK_SAMPLE_UPDATER_COPY",
                                    sandbox.path("not a program") + "=" + sandbox.executable()}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err,
              HasSubstr("Taldercon Launcher\nUnable to relaunch the Taldercon bootstrap.\n"));
  EXPECT_EQ(sandbox.awaitRelaunchedInstance(), std::nullopt);
  EXPECT_THAT(logMessages(), ::testing::Contains("Bootstrap is relaunching because of an update."));
}

TEST_F(EndToEnd, CoreThatCannotBeLoadedInvalidatesTheVersions) {
  e2e::Sandbox box;
  box.installCore(Variant::Abi2);
  box.write(box.launcherDirectory() + "/.version", "2.0");
  box.write(box.appData() + "/runtime/jre-x64/.version", "8");
  const e2e::Run run = box.run({});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("Taldercon Launcher\nCouldn't load launcher core from '" +
                        box.launcherDirectory() + "/launcher.bundle': LoadErrorABIMismatch"));
  EXPECT_FALSE(box.exists(box.launcherDirectory() + "/.version"));
  EXPECT_FALSE(box.exists(box.appData() + "/runtime/jre-x64/.version"));
  EXPECT_THAT(box.coreCallNames(), Not(::testing::Contains("RunLauncher")));
}

TEST_F(EndToEnd, WithoutAManifestTheInstalledCoreStillStarts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    bool removeManifest;
  };
  const Case cases[] = {
      {"no network", {{"ZELVIK_E2E_NETWORK", "absent"}}, false},
      {"manifest not found", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    box.installCore(Variant::Full);
    box.write(box.launcherDirectory() + "/.version", "1.0");
    if (c.removeManifest) service.remove(kManifestUrl);
    const e2e::Run run = box.run({{}, c.environment});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kManifestUrl + "\n");
    EXPECT_TRUE(box.updaterRuns().empty());
    EXPECT_EQ(box.coreCallNames(), kCoreCalls);
    EXPECT_EQ(box.read(box.launcherDirectory() + "/.version"), "1.0");
  }
}

}  // namespace
