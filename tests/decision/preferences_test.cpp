// The configuration-file readers: update preferences and treatment tags.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/utils/LauncherConfiguration.h"
#include "decision/decision_fixture.h"
#include "sentry/RecordingClient.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace decision_test {
namespace {

using vostek::SelectionStrategy;

constexpr int kFailed = LauncherConfiguration::kReadFailed;
constexpr int kRead = LauncherConfiguration::kRead;
constexpr int kMissing = LauncherConfiguration::kMissing;

class PreferencesTest : public captured::LogTest {
 protected:
  PreferencesTest() : client_(&recorder) {}
  void SetUp() override {
    LogTest::SetUp();
    captureLines();
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> found;
    for (const std::string& line : lines) found.push_back(withoutPrefix(line));
    return found;
  }

  test_support::TempDir temp;
  sentry::testing::RecordingClient recorder;

 private:
  sentry::testing::ScopedClient client_;
};

struct PreferencesCase {
  const char* name;
  bool profilesFormat;
  const char* content;  // nullptr: no file
  int result;
  SelectionStrategy strategy;
  std::uint32_t seed;
  const char* channel;
};

// The outputs start as Snapshots, 777 and "kept", so that every value that a
// file leaves alone shows.
constexpr SelectionStrategy kStart = SelectionStrategy::Snapshots;
constexpr std::uint32_t kSeed = 777;

const PreferencesCase kPreferenceCases[] = {
    {"token_and_channel", true, R"({"clientToken": "0a0b", "settings": {"channel": "beta"}})",
     kRead, SelectionStrategy::ControlledExperiment, 1, "beta"},
    {"odd_token_drops_last_char", true, R"({"clientToken": "0a0bf", "settings": {"channel": "b"}})",
     kRead, SelectionStrategy::ControlledExperiment, 1, "b"},
    {"hex_token_stays_below_256", true,
     R"({"clientToken": "deadbeefcafebabe0123456789abcdef", "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::ControlledExperiment, 18, "b"},
    // sscanf's own reading: blanks skipped so the read runs into the next
    // pair, a sign, a "0x" prefix, and a pair that reads nothing repeating
    // the value before it.
    {"token_leading_blanks", true, R"({"clientToken": "  0a", "settings": {"channel": "b"}})",
     kRead, SelectionStrategy::ControlledExperiment, 0, "b"},
    {"token_sign", true, R"({"clientToken": "0a-1", "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::ControlledExperiment, 65525, "b"},
    {"token_hex_prefix", true, R"({"clientToken": "0x1f", "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::ControlledExperiment, 31, "b"},
    {"token_unreadable_pair_repeats", true,
     R"({"clientToken": "ab z", "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::ControlledExperiment, 0, "b"},
    {"token_nothing_readable", true, R"({"clientToken": "zz", "settings": {"channel": "b"}})",
     kRead, SelectionStrategy::ControlledExperiment, 0, "b"},
    {"empty_token_keeps_seed", true, R"({"clientToken": "", "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::StableVersions, kSeed, "b"},
    {"numeric_token_as_text", true, R"({"clientToken": 1234, "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::ControlledExperiment, 0x12 ^ 0x34, "b"},
    {"snapshots", true,
     R"({"clientToken": "01", "updateStrategy": "snapshots", "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::Snapshots, 1, "b"},
    {"stable_versions", true,
     R"({"clientToken": "01", "updateStrategy": "stable_versions", "settings": {"channel": "b"}})",
     kRead, SelectionStrategy::StableVersions, 1, "b"},
    {"strategy_word_case_matters", true,
     R"({"clientToken": "01", "updateStrategy": "Snapshots", "settings": {"channel": "b"}})", kRead,
     SelectionStrategy::ControlledExperiment, 1, "b"},
    {"experiment_without_seed_is_stable", false,
     R"({"updateStrategy": "controlled_experiment", "channel": "b"})", kRead,
     SelectionStrategy::StableVersions, kSeed, "b"},
    {"empty_channel_counts", true, R"({"settings": {"channel": ""}})", kRead,
     SelectionStrategy::StableVersions, kSeed, ""},
    // Parsed without a channel: seed and strategy are written, the channel is not.
    {"no_settings_object", true, R"({"clientToken": "01"})", kFailed,
     SelectionStrategy::ControlledExperiment, 1, "kept"},
    {"settings_not_object", true, R"({"clientToken": "01", "settings": 3})", kFailed,
     SelectionStrategy::ControlledExperiment, 1, "kept"},
    {"channel_not_text", true, R"({"settings": {"channel": 5}})", kFailed,
     SelectionStrategy::StableVersions, kSeed, "kept"},
    {"top_level_channel_ignored_in_profiles", true, R"({"channel": "b"})", kFailed,
     SelectionStrategy::StableVersions, kSeed, "kept"},
    {"device_id", false, R"({"deviceId": 4294967298, "channel": "c"})", kRead,
     SelectionStrategy::ControlledExperiment, 2, "c"},
    {"device_id_null", false, R"({"deviceId": null, "channel": "c"})", kRead,
     SelectionStrategy::StableVersions, kSeed, "c"},
    {"settings_channel_ignored_in_settings", false,
     R"({"deviceId": 3, "settings": {"channel": "x"}})", kFailed,
     SelectionStrategy::ControlledExperiment, 3, "kept"},
    // Unreadable files change nothing.
    {"missing", true, nullptr, kMissing, kStart, kSeed, "kept"},
    {"syntax_error", true, R"({"clientToken": )", kFailed, kStart, kSeed, "kept"},
    {"comment_in_strict_mode", false, "// c\n{\"channel\": \"c\"}", kFailed, kStart, kSeed, "kept"},
    {"token_object", true, R"({"clientToken": {}, "settings": {"channel": "b"}})", kFailed, kStart,
     kSeed, "kept"},
    {"device_id_negative", false, R"({"deviceId": -1, "channel": "c"})", kFailed, kStart, kSeed,
     "kept"},
    {"device_id_text", false, R"({"deviceId": "x", "channel": "c"})", kFailed, kStart, kSeed,
     "kept"},
    {"device_id_too_large", false, R"({"deviceId": 1e30, "channel": "c"})", kFailed, kStart, kSeed,
     "kept"},
    // 2^64 parses as a real that the library's range check lets through.
    {"device_id_two_to_the_64", false, R"({"deviceId": 18446744073709551616, "channel": "c"})",
     kFailed, kStart, kSeed, "kept"},
    {"device_id_two_to_the_64_as_real", false,
     R"({"deviceId": 1.8446744073709552e19, "channel": "c"})", kFailed, kStart, kSeed, "kept"},
    {"device_id_largest", false, R"({"deviceId": 18446744073709551615, "channel": "c"})", kRead,
     SelectionStrategy::ControlledExperiment, 0xffffffff, "c"},
    {"device_id_2048_below_two_to_the_64", false,
     R"({"deviceId": 18446744073709549568, "channel": "c"})", kRead,
     SelectionStrategy::ControlledExperiment, 0xfffff800, "c"},
    // The largest real below 2^64.
    {"device_id_real_below_two_to_the_64", false,
     R"({"deviceId": 1.844674407370955e19, "channel": "c"})", kRead,
     SelectionStrategy::ControlledExperiment, 0xfffff800, "c"},
    {"strategy_array", false, R"({"deviceId": 1, "updateStrategy": [], "channel": "c"})", kFailed,
     kStart, kSeed, "kept"},
    {"array_document", true, R"([{"settings": {"channel": "b"}}])", kFailed, kStart, kSeed, "kept"},
};

class PreferencesCaseTest : public PreferencesTest,
                            public ::testing::WithParamInterface<PreferencesCase> {};

TEST_P(PreferencesCaseTest, ReadsOneFile) {
  const PreferencesCase& c = GetParam();
  if (c.content) temp.write("prefs.json", c.content);
  SelectionStrategy strategy = kStart;
  std::uint32_t seed = kSeed;
  std::string channel = "kept";
  EXPECT_EQ(LauncherConfiguration::readUpdatePreferences(temp / "prefs.json", c.profilesFormat,
                                                         strategy, seed, channel),
            c.result);
  EXPECT_EQ(strategy, c.strategy);
  EXPECT_EQ(seed, c.seed);
  EXPECT_EQ(channel, c.channel);
}

INSTANTIATE_TEST_SUITE_P(Files, PreferencesCaseTest, ::testing::ValuesIn(kPreferenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What each kind of failure reports: the log line and a breadcrumb of
// category "update" carrying the same text.
TEST_F(PreferencesTest, ReportsEachFailureOnce) {
  struct Case {
    const char* name;
    bool quiet;
    std::string content;  // "<dir>": a directory in place of the file
    std::string logLine;  // "" when nothing is reported
    std::string breadcrumbLevel;
  };
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  const std::string m8 =
      "Failed to get clientToken from configuration, launcher updater will fall back to using "
      "stable versions instead of controlled experiment versions.";
  const std::vector<Case> cases = {
      {"syntax_quiet", true, "{", "Failed to parse configuration file: ", "error"},
      {"too_deep", false, deep,
       "Failed to parse configuration file (RuntimeError): Exceeded stackLimit in readValue().",
       "error"},
      {"wrong_type", false, R"({"deviceId": "x"})",
       "Failed to parse configuration file (LogicError): ", "error"},
      {"device_id_too_large", false, R"({"deviceId": 1e30})",
       "Failed to parse configuration file (LogicError): double out of UInt64 range", "error"},
      {"device_id_two_to_the_64", false, R"({"deviceId": 18446744073709551616})",
       "Failed to parse configuration file (LogicError): double out of UInt64 range", "error"},
      {"directory_loud", false, "<dir>",
       "Failed to determine configuration file size: Invalid argument", "warning"},
      {"directory_quiet", true, "<dir>", "", ""},
      {"no_token", true, R"({"settings": {"channel": "b"}})", m8, "warning"},
      {"no_device_id", false, R"({"channel": "b"})", m8, "warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    recorder.breadcrumbs.clear();
    const std::string file = std::string(c.name) + ".json";
    if (c.content == "<dir>") {
      temp.mkdir(file);
    } else {
      temp.write(file, c.content);
    }
    SelectionStrategy strategy = kStart;
    std::uint32_t seed = kSeed;
    std::string channel;
    LauncherConfiguration::readUpdatePreferences(temp / file, c.quiet, strategy, seed, channel);
    if (c.logLine.empty()) {
      EXPECT_TRUE(lines.empty());
      EXPECT_TRUE(recorder.capturedBreadCrumbs().empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(texts()[0].starts_with(c.logLine)) << texts()[0];
    const auto crumbs = recorder.capturedBreadCrumbs();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(*crumbs[0].level, c.breadcrumbLevel);
    EXPECT_EQ(*crumbs[0].category, "update");
    EXPECT_EQ(withoutPrefix(*crumbs[0].message), texts()[0]);
    const bool errorLine = lines[0].starts_with("[Error: ");
    EXPECT_EQ(errorLine, c.logLine != m8) << lines[0];
  }
  EXPECT_TRUE(recorder.capturedEvents().empty());
}

TEST_F(PreferencesTest, MissingFileReportsNothing) {
  SelectionStrategy strategy = kStart;
  std::uint32_t seed = kSeed;
  std::string channel;
  EXPECT_EQ(LauncherConfiguration::readUpdatePreferences(temp / "none.json", false, strategy, seed,
                                                         channel),
            kMissing);
  EXPECT_TRUE(LauncherConfiguration::readTreatmentTags(temp.dir(), false).empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(recorder.capturedBreadCrumbs().empty());
}

TEST_F(PreferencesTest, TreatmentTags) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      {"in_order", R"({"version": 3, "tags": ["b", "tcpab944cf", "a"]})", {"b", "tcpab944cf", "a"}},
      {"plain_values_as_text", R"({"tags": [1, true, "x"]})", {"1", "true", "x"}},
      {"no_tags", R"({"version": 1})", {}},
      {"tags_not_array", R"({"tags": "tcpab944cf"})", {}},
      {"syntax_error", R"({"tags": ["a",)", {}},
      {"object_tag", R"({"tags": ["a", {}]})", {}},
      {"array_document", R"(["tcpab944cf"])", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    dir.write("treatment_tags.json", c.content);
    EXPECT_EQ(LauncherConfiguration::readTreatmentTags(dir.dir(), true), c.tags);
  }
}

}  // namespace
}  // namespace decision_test
