#include "application/BuildConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Whether text matches pattern, in which '9' stands for a decimal digit, 'f'
// for a lowercase hexadecimal digit and any other character for itself.
bool matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    if (pattern[i] == '9'   ? !digit
        : pattern[i] == 'f' ? !(digit || (c >= 'a' && c <= 'f'))
                            : c != pattern[i])
      return false;
  }
  return true;
}

const std::string kHex40(40, 'f');

// The test programs' constants: those of every build, with the manifest on
// the local content service and crash reporting off.
TEST(TestBuildConfig, ConstantsOfTheTestPrograms) {
  const BootstrapConfig& c = BootstrapBuildConfig;
  EXPECT_FALSE(c.version.empty());
  EXPECT_TRUE(matches(c.buildTime, "9999-99-99T99:99:99Z")) << c.buildTime;
  EXPECT_TRUE(matches(c.commitId, kHex40)) << c.commitId;
  const std::string prefix =
      "http://127.0.0.1:" + std::to_string(ZELVIK_TEST_CONTENT_PORT) + "/v1/products/launcher/";
  const std::string suffix = "/mac-os.json";
  EXPECT_TRUE(matches(c.launcherManifestUrl, prefix + kHex40 + suffix)) << c.launcherManifestUrl;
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
