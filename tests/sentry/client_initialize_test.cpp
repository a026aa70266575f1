// The process's client, made by initialize. It is never destroyed and its
// queue runs until the process ends, so each test runs in a child process of
// its own, which ends while the client's worker is still busy.

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/NetworkPresence.h"
#include "platform/PlatformOperations.h"
#include "sentry/client_fixture.h"
#include "support/FakePlatform.h"
#include "sentry/SentryClient.h"
#include "sentry/SentryStreams.h"

namespace client_test {
namespace {

using sentry::SentryClient;
using sentry::details::Severity;

#define CHILD_CHECK(condition)                                                     \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      return 1;                                                                    \
    }                                                                              \
  } while (false)

Json::Value pair(const std::string& key, const std::string& value) {
  Json::Value result(Json::arrayValue);
  result.append(key);
  result.append(value);
  return result;
}

class ClientInitializeTest : public ClientTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ClientTest::SetUp();
  }

  // Runs in the child. 0 when every check held.
  int initializeTwiceAndExitWhileBusy() {
    // Kept to the very end: the worker may still ask for network presence.
    auto* platform = new fake::FakePlatform;
    platform->versionText = "Version 12.1 (Build 21C52)";
    platform->version = fake::SystemVersion{12, 1, 0};
    platform->machine = "x86_64";
    zelvik::platform::setOperations(platform);
    // The python server ends with the process (its input closes).
    static ReportServer* server = startServer().release();

    CHILD_CHECK(sentry::currentClient() == nullptr);
    SentryClient::initialize("launcher-bootstrap@1.0.0", server->host(), "7", kKey);
    auto* client = dynamic_cast<SentryClient*>(sentry::currentClient());
    CHILD_CHECK(client != nullptr);
    SentryClient::initialize("other@2.0.0", "example.invalid", "8",
                             "fedcba9876543210fedcba9876543210");
    CHILD_CHECK(sentry::currentClient() == client);
    CHILD_CHECK(client->configuration().host == server->host());

    sentry::logMessage(Severity::Error, __FILE__, __LINE__)
        << "Updater failed for some reason... exiting with error.";
    CHILD_CHECK(server->waitForRequests(1));
    const auto posts = server->requests();
    CHILD_CHECK(posts.size() == 1);
    CHILD_CHECK(posts[0].path == "/api/7/store/");
    const Json::Value& event = posts[0].json;
    CHILD_CHECK(event["release"] == "launcher-bootstrap@1.0.0");
    CHILD_CHECK(event["level"] == "error");
    CHILD_CHECK(event["culprit"].asString().rfind("client_initialize_test.cpp(", 0) == 0);
    Json::Value tags(Json::arrayValue);
    for (int i = 0; i < 2; ++i) {
      tags.append(pair("platform", "OSX Version 12.1 (Build 21C52)"));
      tags.append(pair("platform_version", "12.1.0"));
      tags.append(pair("platform_arch", "x86_64"));
    }
    CHILD_CHECK(event["tags"] == tags);
    // Its own queue's first breadcrumb, made while the client was being
    // built, waited for it.
    CHILD_CHECK(eventually([&] {
      const auto record = client->currentEvent();
      const auto found = record.breadcrumbs->find("values");
      if (found == record.breadcrumbs->end()) return false;
      for (const auto& crumb : found->second) {
        if (crumb.message->find("NetQueue: worker thread started.") != std::string::npos)
          return true;
      }
      return false;
    }));

    // The worker is busy with these while the process ends: one post that is
    // never answered and replies that keep arriving.
    Json::Value never;
    never["never"] = true;
    server->answer(never);
    for (int i = 0; i < 30; ++i) {
      sentry::logMessage(Severity::Warning, __FILE__, __LINE__) << "event " << i;
    }
    CHILD_CHECK(server->waitForRequests(4));
    delete ca_;
    ca_ = nullptr;
    return 0;
  }
};

TEST_F(ClientInitializeTest, InstallsOneClientThatOutlivesTheProcessExit) {
  EXPECT_EXIT(std::exit(initializeTwiceAndExitWhileBusy()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace client_test
