/*
 * Loads the sample core through LauncherPlugin and checks what arrives on the core's side of the
 * interface. A ScopedCore is set up before the plugin is constructed, because loading already
 * calls into the core; it names the record file and can set the result of RunLauncher and the
 * interface version. The core's calls are then read back from the record as names or JSON values.
 * Variants that lack exports, or are no library at all, give the failing loads.
 */
#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/LauncherPlugin.h"
#include "logging/LogSystem.h"
#include "samples/launcher_core/SampleCore.h"
#include "support/TempDir.h"

namespace {

using sample_core::Variant;
using zelvik::filesystem::path;
using Names = std::vector<std::string>;

class SampleCoreTest : public ::testing::Test {
 protected:
  std::string record() const { return temp.text("calls.jsonl"); }

  path bundle(Variant variant) {
    return path::fromUnixyPath(sample_core::installBundle(temp.text("launcher"), variant));
  }

  test_support::TempDir temp;
};

// SetLauncherType is called during the load only if the core exports it, so the complete core
// records two calls and the required-only one just the first. Without GetABIVersion the load is
// refused before any call. A bundle without loadable code counts as an ABI mismatch and not as
// absent, because the bundle itself exists.
TEST_F(SampleCoreTest, StatusOfEachVariant) {
  struct Case {
    const char* name;
    Variant variant;
    LoadStatus status;
    Names calls;
  };
  const Case cases[] = {
      {"complete", Variant::Full, LoadStatus::Loaded, {"GetABIVersion", "SetLauncherType"}},
      {"required only", Variant::RequiredOnly, LoadStatus::Loaded, {"GetABIVersion"}},
      {"version 2", Variant::Abi2, LoadStatus::LoadErrorABIMismatch, {"GetABIVersion"}},
      {"no GetABIVersion", Variant::NoAbiVersion, LoadStatus::LoadErrorABIMismatch, {}},
      {"no RunLauncher",
       Variant::NoRunLauncher,
       LoadStatus::LoadErrorABIMismatch,
       {"GetABIVersion"}},
      {"no SetBootstrapVersionInfo",
       Variant::NoVersionInfo,
       LoadStatus::LoadErrorABIMismatch,
       {"GetABIVersion"}},
      {"not a library", Variant::NotALibrary, LoadStatus::LoadErrorABIMismatch, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case keeps its bundle and its call record apart from those of the case
    // before.
    test_support::TempDir dir;
    sample_core::ScopedCore core(dir.text("calls.jsonl"));
    LauncherPlugin plugin(path::fromUnixyPath(sample_core::installBundle(dir.text(), c.variant)),
                          LauncherPlugin::LauncherType::Default);
    EXPECT_EQ(plugin.status(), c.status);
    EXPECT_EQ(core.names(), c.calls);
  }
}

TEST_F(SampleCoreTest, NoBundleAtThePathIsNotPresent) {
  sample_core::ScopedCore core(record());
  LauncherPlugin plugin(temp / "launcher/launcher.bundle", LauncherPlugin::LauncherType::Default);
  EXPECT_EQ(plugin.status(), LoadStatus::LoadErrorNotPresent);
}

// The complete core is used with its version answer overridden. 0 and -1 are refused just as 2 is,
// so the version has to equal 1; a mere upper or lower limit would let some of them through.
TEST_F(SampleCoreTest, InterfaceVersionOtherThanOneIsRefused) {
  for (const int version : {0, 2, -1}) {
    test_support::TempDir dir;
    sample_core::ScopedCore core(dir.text("calls.jsonl"), 0, version);
    LauncherPlugin plugin(
        path::fromUnixyPath(sample_core::installBundle(dir.text(), Variant::Full)),
        LauncherPlugin::LauncherType::Default);
    EXPECT_EQ(plugin.status(), LoadStatus::LoadErrorABIMismatch) << version;
    EXPECT_EQ(core.names(), Names({"GetABIVersion"})) << version;
  }
}

TEST_F(SampleCoreTest, PlainLibraryFileLoadsItself) {
  sample_core::ScopedCore core(record());
  LauncherPlugin plugin(path::fromUnixyPath(sample_core::libraryFile(Variant::Full)),
                        LauncherPlugin::LauncherType::Default);
  EXPECT_EQ(plugin.status(), LoadStatus::Loaded);
}

TEST_F(SampleCoreTest, CallsReachTheCoreWithTheirArgumentsAndTheCoresResult) {
  for (const int result : {3, -1}) {
    test_support::TempDir dir;
    sample_core::ScopedCore core(dir.text("calls.jsonl"), result);
    LauncherPlugin plugin(
        path::fromUnixyPath(sample_core::installBundle(dir.text(), Variant::Full)),
        LauncherPlugin::LauncherType::Default);
    ASSERT_EQ(plugin.status(), LoadStatus::Loaded);
    plugin.SetBootstrapVersionInfo("1.1.26", "0123", "2026-12-19T04:00:00Z");
    plugin.SetBootstrapLicenseInfo("{\"credits\":[]}");
    plugin.SetUpdateManifestURL("https://metadata.example.com/v1/products/launcher/x/mac-os.json");
    // Writable arrays, because argv takes pointers to non-constant characters and string literals
    // do not convert to those. The null that ends the vector is not part of the count 2.
    char first[] = "/Applications/Taldercon.app/Contents/MacOS/launcher";
    char second[] = "--workDir=/tmp/with blank";
    char* argv[] = {first, second, nullptr};
    EXPECT_EQ(plugin.RunLauncher("/games/data", "", "locks", 2, argv), result);

    const std::vector<Json::Value> calls = core.calls();
    // This has to end the test on a mismatch: the indexes up to calls[5] below rely on exactly
    // this order and number of calls.
    ASSERT_EQ(sample_core::callNames(calls),
              Names({"GetABIVersion", "SetLauncherType", "SetBootstrapVersionInfo",
                     "SetBootstrapLicenseInfo", "SetUpdateManifestURL", "RunLauncher"}));
    EXPECT_EQ(calls[1]["args"][0], "taldercon");
    EXPECT_EQ(calls[2]["args"][0], "1.1.26");
    EXPECT_EQ(calls[2]["args"][1], "0123");
    EXPECT_EQ(calls[2]["args"][2], "2026-12-19T04:00:00Z");
    EXPECT_EQ(calls[3]["args"][0], "{\"credits\":[]}");
    EXPECT_EQ(calls[4]["args"][0],
              "https://metadata.example.com/v1/products/launcher/x/mac-os.json");
    const Json::Value& run = calls[5]["args"];
    EXPECT_EQ(run[0], "/games/data");
    EXPECT_EQ(run[1], "");
    EXPECT_EQ(run[2], "locks");
    EXPECT_EQ(run[3], 2);
    // Only the two counted arguments arrive; the null at the end of the vector is not recorded as
    // a third.
    ASSERT_EQ(run[4].size(), 2u);
    EXPECT_EQ(run[4][0], first);
    EXPECT_EQ(run[4][1], second);
  }
}

TEST_F(SampleCoreTest, CountZeroAndNullVectorReachTheCoreUnchanged) {
  sample_core::ScopedCore core(record());
  LauncherPlugin plugin(bundle(Variant::Full), LauncherPlugin::LauncherType::Default);
  ASSERT_EQ(plugin.status(), LoadStatus::Loaded);
  EXPECT_EQ(plugin.RunLauncher("/g", "", "", 0, nullptr), 0);
  const std::vector<Json::Value> calls = core.calls();
  // back() needs at least one element, so an empty record has to end the test here.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["args"][3], 0);
  // The null vector is recorded as JSON null, which an empty array would not be.
  EXPECT_TRUE(calls.back()["args"][4].isNull());
}

TEST_F(SampleCoreTest, OptionalEntriesOfACoreWithoutThemDoNothing) {
  sample_core::ScopedCore core(record());
  LauncherPlugin plugin(bundle(Variant::RequiredOnly), LauncherPlugin::LauncherType::Default);
  ASSERT_EQ(plugin.status(), LoadStatus::Loaded);
  plugin.SetBootstrapLicenseInfo("[]");
  plugin.SetUpdateManifestURL("https://m");
  plugin.SetLogger(logging::share());
  plugin.SetBootstrapVersionInfo("v", "c", "t");
  // The license, manifest and logger calls leave no entry. The version call made after them does,
  // which shows that the record was still being written.
  EXPECT_EQ(core.names(), Names({"GetABIVersion", "SetBootstrapVersionInfo"}));
}

TEST_F(SampleCoreTest, HandleHeldByTheCoreKeepsItsLogSystemAlive) {
  sample_core::ScopedCore core(record());
  LauncherPlugin plugin(bundle(Variant::Full), LauncherPlugin::LauncherType::Default);
  ASSERT_EQ(plugin.status(), LoadStatus::Loaded);
  std::vector<std::string> lines;
  {
    logging::LogHandle handle;
    // The handler refers to lines, which is declared outside this block because the core still
    // writes to it after handle is gone.
    handle->setHandler([&lines](std::string_view line) { lines.emplace_back(line); });
    handle->output("before");
    plugin.SetLogger(&handle);
    const std::vector<Json::Value> calls = core.calls();
    ASSERT_EQ(calls.back()["call"], "SetLogger");
    // The recorded address is that of the handle itself and not of the log system behind it.
    EXPECT_EQ(calls.back()["args"][0].asUInt64(), reinterpret_cast<std::uintptr_t>(&handle));
  }
  // The handle given is gone; the core writes through its own copy.
  plugin.RunLauncher("/games/data", "", "", 0, nullptr);
  EXPECT_EQ(lines, std::vector<std::string>(
                       {"before", "[Info: sample launcher core] Running in /games/data"}));
}

}  // namespace
