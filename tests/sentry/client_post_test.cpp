// What the crash-report client posts, as the report server received it.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sentry/RecordingClient.h"
#include "sentry/client_fixture.h"
#include "sentry/SentryClient.h"
#include "sentry/SentryEvent.h"

namespace client_test {
namespace {

using sentry::SentryClient;
using sentry::details::Severity;

// Returned as a set so that a test can compare the whole list of names at once: a surplus member
// fails it just as a missing one does, and order plays no part.
std::set<std::string> memberNames(const Json::Value& object) {
  const auto names = object.getMemberNames();
  return {names.begin(), names.end()};
}

// Accepts 32 lower-case hex digits with '4' at index 12, the place of the version digit in a
// random UUID written without dashes. The length is tested first, so id[12] is not read from a
// shorter string.
bool isEventId(const std::string& id) {
  return id.size() == 32 && id[12] == '4' && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The constructor takes level, category and type and stamps the time; the message has to be set
// afterwards.
sentry::details::SentryBreadCrumb breadcrumb(const std::string& message) {
  sentry::details::SentryBreadCrumb record("info", "network", "default");
  record.message = message;
  return record;
}

class ClientPostTest : public ClientTest {};

TEST_F(ClientPostTest, PostsOneEventInTheStoreProtocol) {
  auto server = startServer();
  SentryClient client("launcher-bootstrap@1.2.3", server->host(), "4242", kKey);
  ASSERT_TRUE(client.configuration().enabled);
  EXPECT_EQ(client.configuration().storeUrl, "https://" + server->host() + "/api/4242/store/");

  // The clock is read before the capture and after the arrival, so the event's own timestamp must
  // lie between the two, whatever the delay.
  const int64_t before = sentry::secondsSinceEpoch();
  client.captureMessage(Severity::Error,
                        "[Error: 2024-05-01 10:00:00.123: Main.cpp(37)] Could not get manifest");
  // The post runs on the client's queue, so the request has to be awaited before the server's list
  // is read.
  ASSERT_TRUE(server->waitForRequests(1));
  const int64_t after = sentry::secondsSinceEpoch();

  const auto posts = server->requests();
  ASSERT_EQ(posts.size(), 1u);
  const ReceivedPost& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, "/api/4242/store/");
  EXPECT_EQ(post.header("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(post.header("X-Sentry-Auth"),
            std::vector<std::string>{"Sentry sentry_version=7, sentry_key=" + kKey +
                                     ", sentry_client=sentry-light-native/0.1"});
  EXPECT_EQ(post.header("User-Agent"), std::vector<std::string>{"sentry-light-native/0.1"});

  const Json::Value& event = post.json;
  ASSERT_TRUE(event.isObject()) << post.body;
  // No breadcrumb yet, and "extra" is never filled.
  EXPECT_EQ(memberNames(event), (std::set<std::string>{"release", "platform", "event_id", "culprit",
                                                       "level", "timestamp", "message", "tags"}));
  EXPECT_EQ(event["release"], "launcher-bootstrap@1.2.3");
  EXPECT_EQ(event["platform"], "");
  EXPECT_TRUE(isEventId(event["event_id"].asString())) << event["event_id"];
  EXPECT_EQ(event["culprit"], "Main.cpp(37)");
  EXPECT_EQ(event["level"], "error");
  ASSERT_TRUE(event["timestamp"].isIntegral());
  EXPECT_GE(event["timestamp"].asInt64(), before);
  EXPECT_LE(event["timestamp"].asInt64(), after);
  EXPECT_EQ(event["message"], "Main.cpp(37) Could not get manifest");
  EXPECT_EQ(event["tags"], Json::Value(Json::arrayValue));

  // The service's usual reply is read without complaint.
  EXPECT_TRUE(waitForLine("Action finalized: " + client.configuration().storeUrl));
  // The shortened word matches both "Deserializing ..." and "Deserialization failed", so either
  // kind of complaint would show up here.
  EXPECT_TRUE(linesAfter("Deserializ").empty());
}

TEST_F(ClientPostTest, EveryEventCarriesTheTagsAndTheBreadcrumbsSoFar) {
  auto server = startServer();
  SentryClient client("r@1", server->host(), "1", kKey);
  client.addTag("channel", "release");
  client.addTag("channel", "beta");  // never de-duplicated
  // This tag and the next are refused, one for its empty key and one for its empty value, which
  // leaves two tags in the posted events.
  client.addTag("", "x");
  client.addTag("x", "");

  client.captureMessage(Severity::Warning, "first");
  // Waiting here makes the first event posts[0] and puts the breadcrumb clearly between the two
  // captures.
  ASSERT_TRUE(server->waitForRequests(1));
  client.addBreadCrumb(breadcrumb("between the two"));
  client.captureMessage(Severity::Fatal, "second");
  ASSERT_TRUE(server->waitForRequests(2));

  const auto posts = server->requests();
  ASSERT_EQ(posts.size(), 2u);
  const Json::Value& first = posts[0].json;
  const Json::Value& second = posts[1].json;
  EXPECT_NE(first["event_id"], second["event_id"]);
  EXPECT_EQ(first["level"], "warning");
  EXPECT_EQ(second["level"], "fatal");

  // Tags travel as an array of [key, value] pairs, not as an object, which lets the repeated key
  // keep both values: [["channel", "release"], ["channel", "beta"]].
  Json::Value tags(Json::arrayValue);
  for (const char* value : {"release", "beta"}) {
    Json::Value pair(Json::arrayValue);
    pair.append("channel");
    pair.append(value);
    tags.append(pair);
  }
  EXPECT_EQ(first["tags"], tags);
  EXPECT_EQ(second["tags"], tags);

  // Without any breadcrumb the member is left out altogether instead of being sent empty.
  EXPECT_FALSE(first.isMember("breadcrumbs"));
  const Json::Value& values = second["breadcrumbs"]["values"];
  ASSERT_EQ(values.size(), 1u) << posts[1].body;
  EXPECT_EQ(values[0]["message"], "between the two");
  EXPECT_EQ(values[0]["level"], "info");
  EXPECT_EQ(values[0]["category"], "network");
  EXPECT_EQ(values[0]["type"], "default");
  EXPECT_TRUE(values[0]["timestamp"].isIntegral());
}

// The culprit is what stands between the last ": " before the first "]" and that "]". The message
// is the culprit followed by everything after the "]": "[Warning: NetQueue.cpp(120)] slow" gives
// "NetQueue.cpp(120)" + " slow". If there is no "]", or only blank text after it, the message
// stays the whole text.
TEST_F(ClientPostTest, CulpritAndMessageComeFromTheReportPrefix) {
  struct Case {
    std::string text, culprit, message;
  };
  const Case cases[] = {
      // A log prefix: the date never reaches the event.
      {"[Error: 2024-05-01 10:00:00.123: Main.cpp(37)] Could not get manifest", "Main.cpp(37)",
       "Main.cpp(37) Could not get manifest"},
      // A report prefix.
      {"[Warning: NetQueue.cpp(120)] slow", "NetQueue.cpp(120)", "NetQueue.cpp(120) slow"},
      // Nothing after the prefix: the whole text.
      {"[Info: A.cpp(1)]", "A.cpp(1)", "[Info: A.cpp(1)]"},
      {"[Info: A.cpp(1)] ", "A.cpp(1)", "[Info: A.cpp(1)] "},
      // No "]": no culprit.
      {"plain: text", "", "plain: text"},
      // No ": " before the "]".
      {"[x] y", "", " y"},
      // The last ": " before the first "]".
      {"a: b: c] d] e", "c", "c d] e"},
  };
  auto server = startServer();
  SentryClient client("r@1", server->host(), "1", kKey);
  size_t count = 0;
  for (const auto& c : cases) {
    client.captureMessage(Severity::Error, c.text);
    // The server keeps all requests of the loop, so the awaited total grows by one per case and
    // back() is the event just captured.
    ASSERT_TRUE(server->waitForRequests(++count));
    const Json::Value event = server->requests().back().json;
    EXPECT_EQ(event["culprit"], c.culprit) << c.text;
    EXPECT_EQ(event["message"], c.message) << c.text;
  }
}

TEST_F(ClientPostTest, RegisteredStringsNeverLeaveTheMachine) {
  auto server = startServer();
  SentryClient client("r@1", server->host(), "1", kKey);
  // blacklist hands back its argument, so a caller can register a string and use it in one
  // expression.
  EXPECT_EQ(client.blacklist("/Users/someone"), "/Users/someone");
  // Registering the path also covers its form with doubled backslashes, so both spellings in the
  // message below shrink to "...".
  client.blacklist(R"(C:\Users\someone)");
  client.blacklist("abc");  // too short to register

  client.addBreadCrumb(breadcrumb("read /Users/someone/Library/x"));
  client.captureMessage(
      Severity::Error,
      R"([Error: 2024-05-01 10:00:00.123: /Users/someone/a.cpp(3)] open /Users/someone/x, )"
      R"(C:\Users\someone\y and "C:\\Users\\someone\\z" (abc))");
  ASSERT_TRUE(server->waitForRequests(1));
  const auto post = server->requests().front();
  // The raw body is searched, which covers every member at once, including those not compared one
  // by one below.
  EXPECT_EQ(post.body.find("someone"), std::string::npos) << post.body;

  const Json::Value& event = post.json;
  EXPECT_EQ(event["culprit"], ".../a.cpp(3)");
  EXPECT_EQ(event["message"], R"(.../a.cpp(3) open .../x, ...\y and "...\\z" (abc))");
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "read .../Library/x");
}

// One empty setting out of host, project id and key is enough to disable the client. Tags,
// breadcrumbs and registered strings must go on working, because the log is filtered through the
// same client.
TEST_F(ClientPostTest, DisabledClientNeverPostsButKeepsItsRecords) {
  struct Case {
    const char* name;
    bool hostEmpty;
    std::string projectId;
    std::string key;
  };
  const Case cases[] = {
      {"empty key", false, "1", ""},
      {"empty project id", false, "", kKey},
      {"empty host", true, "1", kKey},
  };
  auto server = startServer();
  for (const auto& c : cases) {
    SentryClient client("r@1", c.hostEmpty ? std::string() : server->host(), c.projectId, c.key);
    EXPECT_FALSE(client.configuration().enabled) << c.name;
    client.addTag("k", "v");
    client.addBreadCrumb(breadcrumb("kept"));
    client.blacklist("/Users/someone");
    client.captureMessage(Severity::Fatal, "never sent");

    EXPECT_EQ(client.filter("/Users/someone/x"), ".../x") << c.name;
    const auto event = client.currentEvent();
    // Checked first with ASSERT, since at() on the next line throws if the "values" list is
    // absent.
    ASSERT_EQ(event.breadcrumbs->count("values"), 1u) << c.name;
    EXPECT_EQ(event.breadcrumbs->at("values").size(), 1u) << c.name;
    EXPECT_EQ(event.tags->size(), 1u) << c.name;
  }
  // Long enough for a post that had been queued to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(ClientPostTest, FailuresOfItsOwnPostsRaiseNoFurtherEvents) {
  auto server = startServer();
  SentryClient client("r@1", server->host(), "1", kKey);
  // Installed as the current client so that the queue's own reports about the failed post come
  // back to the client that made it. It is declared after client and so is removed before client
  // is destroyed.
  sentry::testing::ScopedClient installed(&client);

  // The queue reports a connection closed without an answer as an Error
  // event; posted, it would fail the same way, and so on.
  Json::Value close;
  close["close"] = true;
  server->answer(close);
  client.captureMessage(Severity::Error, "first");
  ASSERT_TRUE(waitForLine("failed in response handler"));
  ASSERT_TRUE(server->waitForRequests(1));

  // The marker is captured after the failure was logged. If the failure had raised an event, that
  // event would be in the list too, and the count of two or the text of posts[1] would be wrong.
  client.captureMessage(Severity::Error, "marker");
  ASSERT_TRUE(server->waitForRequests(2));
  // An event queued before the marker would have arrived by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto posts = server->requests();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].json["message"], "marker");

  // The queue's breadcrumbs about the failed post are kept.
  bool found = false;
  // Only the event is held back: the marker carries the breadcrumbs gathered so far, so the
  // failure still reaches the server with the next event.
  for (const auto& value : posts[1].json["breadcrumbs"]["values"]) {
    found = found ||
            value["message"].asString().find("failed in response handler") != std::string::npos;
  }
  EXPECT_TRUE(found) << posts[1].body;
}

}  // namespace
}  // namespace client_test
