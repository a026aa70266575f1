#pragma once

// A start of the update decision inside a temporary directory (the settings
// tests' fixture), with a recording crash-report client, captured log lines,
// network presence answered by the fake platform and the content service on
// the test port.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/BuildConfig.h"
#include "application/utils/LauncherConfiguration.h"
#include "application/utils/Settings.h"
#include "net/HostMigration.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "sentry/RecordingClient.h"
#include "settings/settings_fixture.h"
#include "support/ContentService.h"
#include "vostek/Manifests.h"

namespace decision_test {

// One message as the log wrote it: severity name and the text after the prefix.
struct Message {
  std::string severity;
  std::string text;
  bool operator==(const Message&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << message.severity << ": " << message.text;
}

// The text of a log line or report after its "[...] " prefix.
inline std::string withoutPrefix(const std::string& line) {
  const size_t end = line.find("] ");
  return end == std::string::npos ? line : line.substr(end + 2);
}

inline constexpr const char* kSha1 = "0123456789abcdef0123456789abcdef01234567";

class DecisionTest : public settings_test::SettingsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(zelvik::net::initialize()); }

  DecisionTest() : client_(&recorder) {
    vostek::init();
    // One interface that is up: the network is present.
    platform.interfaces =
        std::vector<fake::InterfaceAddress>{{true, IFF_UP | IFF_RUNNING, AF_INET}};
    zelvik::net::NetQueue::setInNewHostsTreatmentGroup(false);
  }
  ~DecisionTest() override { zelvik::net::NetQueue::setInNewHostsTreatmentGroup(false); }

  void SetUp() override {
    SettingsTest::SetUp();
    captureLines();
  }

  // A file in the default game-data directory.
  void gameDataFile(const std::string& name, std::string_view content) {
    temp.write("home/Library/Application Support/taldercon/" + name, content);
  }
  std::string gameDataText(const std::string& relative = "") const {
    return (gameData() / relative).toUnixyPath();
  }

  // Serves a launcher manifest of the given components at the URL of the
  // channel "release".
  void serveManifest(const vostek::ProductManifest& manifest) {
    service->put(BootstrapBuildConfig.launcherManifestUrl,
                 test_support::launcherManifestText(manifest));
  }
  // The bootstrap at its built-in version and the launcher core at `core`.
  void serveVersions(const std::string& bootstrap, const std::string& core) {
    serveManifest({{"launcher-bootstrap-ng",
                    {test_support::manifestRelease(bootstrap, service->url("/b.json"), kSha1)}},
                   {"launcher-core-ng",
                    {test_support::manifestRelease(core, service->url("/c.json"), kSha1)}}});
  }

  // Builds the settings from the options and runs the decision through a
  // queue of its own, which is gone when this returns. Standard output is
  // kept in `printed`, the log lines in `lines`.
  LauncherConfiguration& decide(std::vector<std::string> options = {}) {
    Settings& built = make(std::move(options));
    lines.clear();
    {
      zelvik::net::NetQueue queue(userAgent);
      ::testing::internal::CaptureStdout();
      configuration = std::make_unique<LauncherConfiguration>(queue, built);
      printed = ::testing::internal::GetCapturedStdout();
    }
    return *configuration;
  }

  // The decision's own log lines written since decide() began, without their
  // prefixes (the request queue's lines are left out).
  std::vector<Message> messages() const {
    std::vector<Message> found;
    for (const std::string& line : lines) {
      const size_t end = line.find("] ");
      if (end == std::string::npos ||
          line.rfind("LauncherConfiguration.cpp(", end) == std::string::npos)
        continue;
      const size_t colon = line.find(':');
      found.push_back(
          {line.substr(1, colon == std::string::npos ? 0 : colon - 1), withoutPrefix(line)});
    }
    return found;
  }
  // Whether the log holds exactly this message.
  bool logged(const Message& message) const {
    for (const Message& found : messages())
      if (found == message) return true;
    return false;
  }
  // The log texts that begin with prefix.
  std::vector<std::string> loggedStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const Message& message : messages())
      if (message.text.starts_with(prefix)) found.push_back(message.text);
    return found;
  }

  // Breadcrumbs as "level category: text"; events as "level: text".
  std::vector<std::string> breadcrumbs() {
    std::vector<std::string> found;
    for (const auto& crumb : recorder.capturedBreadCrumbs())
      found.push_back(*crumb.level + " " + *crumb.category + ": " + withoutPrefix(*crumb.message));
    return found;
  }
  std::vector<std::string> events() {
    std::vector<std::string> found;
    for (const auto& event : recorder.capturedEvents())
      found.push_back(std::string(sentry::details::severityToString(event.severity)) + ": " +
                      withoutPrefix(event.text));
    return found;
  }

  sentry::testing::RecordingClient recorder;
  std::unique_ptr<test_support::ContentService> service =
      std::make_unique<test_support::ContentService>();
  std::string userAgent = "DecisionTest/1.0";
  std::unique_ptr<LauncherConfiguration> configuration;
  std::string printed;

 private:
  sentry::testing::ScopedClient client_;
};

}  // namespace decision_test
