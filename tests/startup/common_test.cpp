/*
 * Runs commonSetup and printProxyInformation against the settings fixture and compares the log
 * lines they produce, with everything up to "] " cut off, to exact lists of texts. The first test
 * also reads the breadcrumbs from the recording client, which is installed for the life of the
 * fixture. Log capture has to start before the function under test runs, since the comparisons
 * work on the collected lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/Common.h"
#include "net/ProxyInformation.h"
#include "sentry/RecordingClient.h"
#include "settings/settings_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

class CommonSetupTest : public settings_test::SettingsTest {
 protected:
  // The texts of the captured lines after their prefix, from the first one
  // that begins with prefix on.
  Args textsFrom(const std::string& prefix) const {
    Args result;
    for (const std::string& line : lines) {
      const std::string text = line.substr(line.find("] ") + 2);
      // An empty result means the prefix has not been seen yet, so lines are skipped until the
      // first match; from then on every line is kept, whatever it begins with. Without a match the
      // result stays empty.
      if (result.empty() && !text.starts_with(prefix)) continue;
      result.push_back(text);
    }
    return result;
  }

  // Declared before scopedClient, which is given its address, so that the client is destroyed
  // last.
  sentry::testing::RecordingClient client;
  sentry::testing::ScopedClient scopedClient{&client};
};

TEST_F(CommonSetupTest, RuntimeInformationInOrder) {
  captureLines();
  arguments = {platform.executable.value(), "--workDir=" + temp.text("data dir")};
  const Settings s = commonSetup(arguments);
  EXPECT_EQ(&s.arguments, &arguments);
  EXPECT_EQ(s.gameDataDirectory, temp / "data dir");
  const Args texts = textsFrom("Native Launcher Version: ");
  // Paths as the log writes them: their last component only.
  EXPECT_THAT(
      texts,
      ElementsAre("Native Launcher Version: 1.1.26",
                  "Operating System: OSX Version 12.1 (Build 21C52)",
                  "Application Data directory: /.../taldercon", "Executable Path: /.../launcher",
                  "App Directory dir: /.../Contents", "Game data directory: /.../data dir",
                  "Launcher dir: /.../launcher", "Java dir: /.../jre-x64",
                  "TmpDir dir: /.../TalderconLauncher", "x64: true"));
  for (const std::string& line : lines) {
    if (line.find("Native Launcher Version") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("[Info: "));
      EXPECT_THAT(line, HasSubstr("Common.cpp("));
    }
  }
  const auto crumbs = client.capturedBreadCrumbs();
  // One breadcrumb for each of the ten lines matched above.
  ASSERT_EQ(crumbs.size(), 10u);
  for (const auto& crumb : crumbs) {
    EXPECT_EQ(*crumb.category, "config");
    EXPECT_EQ(*crumb.level, "info");
  }
  EXPECT_THAT(*crumbs.back().message, HasSubstr("x64: true"));
}

TEST_F(CommonSetupTest, ProxyKindsAreNamedButNotTheirValues) {
  struct Case {
    std::string autoConfig, manual, bypass;
    Args expected;
  };
  const Case cases[] = {
      {"", "", "", {}},
      {"http://pac.internal/p.pac", "", "", {"Auto configured proxy is used"}},
      {"",
       "proxy.internal:3128",
       "*.local",
       {"Specified proxy is used", "A Proxy bypass list is used "}},
      {"a",
       "b",
       "c",
       {"Auto configured proxy is used", "Specified proxy is used",
        "A Proxy bypass list is used "}},
  };
  // The instance is shared by the whole process, so the three fields are cleared again at the end
  // to keep these values out of later tests.
  ProxyInformation& proxy = ProxyInformation::instance;
  captureLines();
  for (const Case& c : cases) {
    lines.clear();
    proxy.autoConfigUrl = c.autoConfig;
    proxy.manualProxy = c.manual;
    proxy.bypassList = c.bypass;
    printProxyInformation();
    Args texts;
    for (const std::string& line : lines) texts.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(texts, c.expected);
  }
  proxy.autoConfigUrl.clear();
  proxy.manualProxy.clear();
  proxy.bypassList.clear();
}

}  // namespace
