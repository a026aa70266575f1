/*
 * Checks how PluginLibrary and LauncherPlugin use the bundle operations, with fake bundles in
 * place of real ones. Creations, lookups, export calls and releases all land in one shared trace,
 * which pins the order of a load as well as its result. The trace and the ABI answer are globals
 * that outlive a test, so the fixture resets them before each one. The last test needs neither and
 * checks the names of the load statuses.
 */
#include "application/PluginLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "application/LauncherPlugin.h"
#include "plugin/FakeBundles.h"

namespace {

using zelvik::filesystem::path;
using Steps = std::vector<std::string>;

class FakeBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::trace().clear();
    fake::abiVersionAnswer = 1;
  }

  fake::FakeBundleOperations bundles;
  // Declared after bundles, which it is given: members are destroyed in reverse order, so the fake
  // exists for as long as it is installed.
  zelvik::platform::ScopedBundleOperations installed{bundles};
};

using PluginLibraryTest = FakeBundleTest;

TEST_F(PluginLibraryTest, NothingAtThePathIsNotLoadedAndAsksNoFurther) {
  bundles.present = false;
  PluginLibrary library(path::fromUnixyPath("/games/launcher.bundle"));
  EXPECT_FALSE(library.loaded());
  // A library that is not loaded answers null by itself; the trace still ends at the create step
  // after this lookup.
  EXPECT_EQ(library.getSymbol("GetABIVersion"), nullptr);
  EXPECT_EQ(fake::trace(), Steps({"create /games/launcher.bundle"}));
}

TEST_F(PluginLibraryTest, PathWithBlanksReachesThePlatformUnquoted) {
  PluginLibrary library(path::fromUnixyPath("/Users/some one/Application Support/launcher.bundle"));
  EXPECT_TRUE(library.loaded());
  EXPECT_EQ(fake::trace(), Steps({"create /Users/some one/Application Support/launcher.bundle"}));
}

TEST_F(PluginLibraryTest, FindsExportsByPlainName) {
  PluginLibrary library(path::fromUnixyPath("/l.bundle"));
  EXPECT_EQ(library.getSymbol("SetLauncherType"), reinterpret_cast<void*>(&fake::SetLauncherType));
  EXPECT_EQ(library.getSymbol("SetLogger"), nullptr);
}

TEST_F(PluginLibraryTest, MovedFromIsNotLoadedAndFindsNothing) {
  PluginLibrary first(path::fromUnixyPath("/a.bundle"));
  PluginLibrary second(std::move(first));
  EXPECT_FALSE(first.loaded());
  EXPECT_TRUE(second.loaded());
  // Cleared so that the next check sees only what the moved-from library does: its lookup must not
  // reach the bundle, which now belongs to second.
  fake::trace().clear();
  EXPECT_EQ(first.getSymbol("GetABIVersion"), nullptr);
  EXPECT_TRUE(fake::trace().empty());
  EXPECT_NE(second.getSymbol("GetABIVersion"), nullptr);
}

TEST_F(PluginLibraryTest, MoveAssignmentReleasesTheTargetsBundleFirst) {
  PluginLibrary target(path::fromUnixyPath("/a.bundle"));
  PluginLibrary source(path::fromUnixyPath("/b.bundle"));
  fake::trace().clear();
  // target gives up the bundle of /a.bundle while it takes over the one of source. That one
  // changes owner without being released, so the trace holds exactly one release.
  target = std::move(source);
  EXPECT_EQ(fake::trace(), Steps({"release"}));
  EXPECT_FALSE(source.loaded());
  EXPECT_TRUE(target.loaded());
  fake::trace().clear();
  { PluginLibrary gone(std::move(target)); }
  // The release appears although target is still in scope, because gone owned the bundle when its
  // block ended.
  EXPECT_EQ(fake::trace(), Steps({"release"}));
}

// The whole load, step by step, for each shape of library.
using LoadOrderTest = FakeBundleTest;

// GetABIVersion is called before anything else is looked up, and the required exports come before
// the optional ones. SetLogger is not among the fake exports, yet the load goes on.
// SetLauncherType is called right after its lookup, within the constructor, and its result of -9
// does not fail the load.
TEST_F(LoadOrderTest, CompleteLibraryIsLoadedWithTheLauncherTypeHandedOverOnce) {
  {
    LauncherPlugin plugin(path::fromUnixyPath("/c/launcher.bundle"),
                          LauncherPlugin::LauncherType::Default);
    EXPECT_EQ(plugin.status(), LoadStatus::Loaded);
    EXPECT_EQ(plugin.GetLauncherType(), LauncherPlugin::LauncherType::Default);
    EXPECT_EQ(fake::trace(), Steps({
                                 "create /c/launcher.bundle",
                                 "lookup GetABIVersion",
                                 "call GetABIVersion",
                                 "lookup RunLauncher",
                                 "lookup SetBootstrapVersionInfo",
                                 "lookup SetBootstrapLicenseInfo",
                                 "lookup SetLogger",
                                 "lookup SetLauncherType",
                                 "call SetLauncherType taldercon",
                                 "lookup SetUpdateManifestURL",
                             }));
    fake::trace().clear();
    plugin.SetBootstrapVersionInfo("1.1.26", "abc", "2026-01-01T00:00:00Z");
    plugin.SetBootstrapLicenseInfo("[]");
    plugin.SetUpdateManifestURL("https://m/x.json");
    plugin.SetLogger(nullptr);  // not exported: the default does nothing
    // The empty second argument leaves nothing between two bars in the trace, and 5 is the fake's
    // own result handed back by the plugin.
    EXPECT_EQ(plugin.RunLauncher("/g", "", "/l", 2, nullptr), 5);
    EXPECT_EQ(fake::trace(), Steps({
                                 "call SetBootstrapVersionInfo 1.1.26|abc|2026-01-01T00:00:00Z",
                                 "call SetBootstrapLicenseInfo []",
                                 "call SetUpdateManifestURL https://m/x.json",
                                 "call RunLauncher /g||/l|2",
                             }));
    fake::trace().clear();
  }
  EXPECT_EQ(fake::trace(), Steps({"release"}));
}

// Each case ends the load at one step: version 2 is refused right after the call, so RunLauncher
// is never looked up. The trace is compared while plugin is still in scope, so the release must
// come from the constructor and not from the destructor. Without a bundle there is nothing to
// release, and the trace stops at create.
TEST_F(LoadOrderTest, FailedStepsReleaseTheLibraryBeforeTheConstructorReturns) {
  struct Case {
    const char* name;
    std::vector<std::string> missing;
    int abiVersion;
    LoadStatus status;
    Steps steps;
  };
  const std::vector<Case> cases = {
      {"no library", {}, 1, LoadStatus::LoadErrorNotPresent, {"create /x"}},
      {"no GetABIVersion",
       {"GetABIVersion"},
       1,
       LoadStatus::LoadErrorABIMismatch,
       {"create /x", "lookup GetABIVersion", "release"}},
      {"version 0",
       {},
       0,
       LoadStatus::LoadErrorABIMismatch,
       {"create /x", "lookup GetABIVersion", "call GetABIVersion", "release"}},
      {"version 2",
       {},
       2,
       LoadStatus::LoadErrorABIMismatch,
       {"create /x", "lookup GetABIVersion", "call GetABIVersion", "release"}},
      {"version -1",
       {},
       -1,
       LoadStatus::LoadErrorABIMismatch,
       {"create /x", "lookup GetABIVersion", "call GetABIVersion", "release"}},
      {"no RunLauncher",
       {"RunLauncher"},
       1,
       LoadStatus::LoadErrorABIMismatch,
       {"create /x", "lookup GetABIVersion", "call GetABIVersion", "lookup RunLauncher",
        "release"}},
      {"no SetBootstrapVersionInfo",
       {"SetBootstrapVersionInfo"},
       1,
       LoadStatus::LoadErrorABIMismatch,
       {"create /x", "lookup GetABIVersion", "call GetABIVersion", "lookup RunLauncher",
        "lookup SetBootstrapVersionInfo", "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::trace().clear();
    // The case without a library is picked out by its name; renaming it there alone would leave a
    // bundle present and change what it tests.
    bundles.present = std::string(c.name) != "no library";
    bundles.exports = fake::allExports();
    for (const std::string& name : c.missing) bundles.exports.erase(name);
    fake::abiVersionAnswer = c.abiVersion;
    LauncherPlugin plugin(path::fromUnixyPath("/x"), LauncherPlugin::LauncherType::Default);
    EXPECT_EQ(plugin.status(), c.status);
    EXPECT_EQ(fake::trace(), c.steps);
  }
}

TEST_F(LoadOrderTest, MissingOptionalExportsLeaveHarmlessDefaults) {
  bundles.exports = fake::allExports();
  for (const char* name : {"SetBootstrapLicenseInfo", "SetLauncherType", "SetUpdateManifestURL"}) {
    bundles.exports.erase(name);
  }
  LauncherPlugin plugin(path::fromUnixyPath("/x"), LauncherPlugin::LauncherType::Default);
  EXPECT_EQ(plugin.status(), LoadStatus::Loaded);
  fake::trace().clear();
  plugin.SetBootstrapLicenseInfo("[]");
  plugin.SetUpdateManifestURL("https://m");
  plugin.SetLogger(nullptr);
  // An empty trace shows that calls to missing exports cause neither a call of a fake nor another
  // lookup.
  EXPECT_TRUE(fake::trace().empty());
}

// The numbers are fixed along with the names. 5 and -1 lie just outside the range on either side
// and must give INVALID, so a status added as 5 needs that row moved on.
TEST(LoadStatusNames, EachValueHasItsNumberAndNameAndOthersAreInvalid) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "NotLoaded"},
      {1, "LoadErrorNotPresent"},
      {2, "LoadErrorABIMismatch"},
      {3, "LoadErrorBadType"},
      {4, "Loaded"},
      {5, "INVALID"},
      {-1, "INVALID"},
  };
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(loadStatusName(static_cast<LoadStatus>(value)), name) << value;
  }
}

}  // namespace
