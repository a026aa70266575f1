#include "application/BuildConfig.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// The test programs' constants: those of every build, with the manifest on
// the local content service and crash reporting off.
TEST(TestBuildConfig, ConstantsOfTheTestPrograms) {
  const BootstrapConfig& c = BootstrapBuildConfig;
  EXPECT_TRUE(std::regex_match(c.version, std::regex(R"(\d+\.\d+\.\d+)"))) << c.version;
  EXPECT_TRUE(std::regex_match(c.buildTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << c.buildTime;
  EXPECT_TRUE(std::regex_match(c.commitId, std::regex("[0-9a-f]{40}"))) << c.commitId;
  EXPECT_TRUE(std::regex_match(
      c.launcherManifestUrl,
      std::regex("http://127\\.0\\.0\\.1:" + std::to_string(ZELVIK_TEST_CONTENT_PORT) +
                 "/v1/products/launcher/[0-9a-f]{40}/mac-os\\.json")))
      << c.launcherManifestUrl;
  EXPECT_EQ(c.javaMainClass, "net.taldercon.launcher.Main");
  EXPECT_EQ(c.launcherType, "taldercon");
  EXPECT_EQ(c.alternateLauncherType, "taldercon_skelmoor");
  EXPECT_EQ(c.sentryHost, "");
  EXPECT_EQ(c.sentryProjectId, "");
  EXPECT_EQ(c.sentryKey, "");
  EXPECT_EQ(c.launcherComponentOverride, "");
  EXPECT_EQ(c.launcherComponent, "launcher-core-ng");
  EXPECT_EQ(c.bootstrapComponentOverride, "");
  EXPECT_EQ(c.bootstrapComponent, "launcher-bootstrap-ng");
}

}  // namespace
