#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/mainOSX.h"
#include "net/curlwrap.h"
#include "sentry/RecordingClient.h"
#include "settings/settings_fixture.h"

namespace {

using Args = std::vector<std::string>;

// The whole start-up flow against the fake platform. The executable is never
// created, so the flow ends at the writability check, right after the scrub
// list has been filled and before any request.
class ScrubListTest : public settings_test::SettingsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(zelvik::net::initialize()); }

  // Runs bootstrapMain with the program path followed by options ("@" stands
  // for the temporary directory); the log stays in memory.
  int run(Args options) {
    platform.arguments = {platform.executable.value(), "--launcherui"};
    for (std::string& option : options) {
      for (auto at = option.find('@'); at != std::string::npos; at = option.find('@'))
        option.replace(at, 1, temp.text());
      platform.arguments.push_back(option);
    }
    argvTexts = platform.arguments;
    argv.clear();
    for (std::string& text : argvTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    return bootstrapMain(static_cast<int>(argvTexts.size()), argv.data());
  }

  sentry::testing::RecordingClient client;
  sentry::testing::ScopedClient scopedClient{&client};
  Args argvTexts;
  std::vector<char*> argv;
};

// Each parent in its Unix form, then in its abstract form, which for a path
// rooted at "/" is "//" followed by the Unix form.
Args bothForms(const Args& parents) {
  Args texts;
  for (const std::string& parent : parents) {
    texts.push_back(parent);
    texts.push_back("//" + parent);
  }
  return texts;
}

TEST_F(ScrubListTest, ParentsOfTheFiveDirectoriesInBothForms) {
  struct Case {
    const char* name;
    Args options;
    // Application, game data, launcher component, Java, temporary.
    Args texts;
  };
  const std::string gameData = temp.text("home/Library/Application Support/taldercon");
  Args optionTexts = bothForms({temp.text("Taldercon.app"), temp.text("data"),
                                temp.text("data/game"), temp.text("data/game/runtime")});
  // A directory right under the root has the root as its parent.
  optionTexts.insert(optionTexts.end(), {"/", "//"});
  const Case cases[] = {
      {"defaults",
       {},
       bothForms({temp.text("Taldercon.app"), temp.text("home/Library/Application Support"),
                  gameData, gameData + "/runtime", temp.text("tmp")})},
      {"options", {"--workDir=@/data/game", "--tmpDir=/tmp"}, optionTexts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.blacklisted.clear();
    platform.alerts.clear();
    EXPECT_EQ(run(c.options), -1);
    EXPECT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(client.blacklisted, c.texts);
  }
}

}  // namespace
