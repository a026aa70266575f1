/*
 * Checks the records behind a crash report: the breadcrumb, the event with its tags and
 * breadcrumbs, the server's reply, and the id and clock helpers. Records are written to JSON
 * through reflection, parsed again and compared as whole values, so that member order and layout
 * do not matter and an unexpected member fails the test. Ids and times differ on each run, so they
 * are copied from the record into the expected value or checked against a range.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <set>
#include <string>

#include "reflection/JsonParseContext.h"
#include "reflection/JsonReader.h"
#include "reflection/JsonWriter.h"
#include "sentry/SentryEvent.h"

namespace {

using sentry::details::PostResponseBody;
using sentry::details::SentryBreadCrumb;
using sentry::details::SentryMessage;

// Uses EXPECT because a fatal ASSERT needs a function returning void. On malformed text the test
// is marked as failed but goes on with whatever value was read.
Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << text;
  return value;
}

Json::Value json(const SentryBreadCrumb& breadcrumb) {
  return reflection::json::serialize(reflection::TypeInfo::getMutable<SentryBreadCrumb>(),
                                     &breadcrumb);
}

TEST(SentryBreadCrumbRecord, DefaultSerialisesWithItsDefaults) {
  sentry::registerTypes();
  SentryBreadCrumb breadcrumb;
  EXPECT_EQ(
      json(breadcrumb),
      parse(
          R"json({"level": "info", "timestamp": 0, "message": "", "category": "", "type": "default"})json"));
}

TEST(SentryBreadCrumbRecord, ConstructorTakesTheTimeNow) {
  const int64_t before = sentry::secondsSinceEpoch();
  SentryBreadCrumb breadcrumb("warning", "network", "default");
  const int64_t after = sentry::secondsSinceEpoch();
  // The two clock readings enclose the constructor, so the test holds even when a second ticks
  // over in between.
  EXPECT_GE(*breadcrumb.timestamp, before);
  EXPECT_LE(*breadcrumb.timestamp, after);
  const Json::Value value = json(breadcrumb);
  EXPECT_EQ(value["level"], "warning");
  EXPECT_EQ(value["category"], "network");
  EXPECT_EQ(value["type"], "default");
  EXPECT_EQ(value["message"], "");
  EXPECT_TRUE(value["timestamp"].isIntegral());
}

// An event as the client assembles it.
SentryMessage freshEvent() {
  // The reset supplies a new id and time but leaves release alone, so release may be set before
  // it.
  SentryMessage event;
  event.release = std::string("launcher-bootstrap@1.2.3");
  event.resetAsNewEvent();
  event.level = std::string("error");
  return event;
}

TEST(SentryEventRecord, FreshEventHasNoMessageBreadcrumbsOrExtra) {
  SentryMessage event = freshEvent();
  const Json::Value body = parse(sentry::details::eventBody(event));
  Json::Value expected =
      parse(R"json({"release": "launcher-bootstrap@1.2.3", "platform": "", "culprit": "",
                                     "level": "error", "tags": []})json");
  expected["event_id"] = *event.event_id;
  expected["timestamp"] = static_cast<Json::Int64>(*event.timestamp);
  // Comparing the whole object also proves absence: message, breadcrumbs and extra are not in
  // expected, so writing any of them, even as null, would fail.
  EXPECT_EQ(body, expected);
  EXPECT_TRUE(body["timestamp"].isIntegral());
}

TEST(SentryEventRecord, FullEventDocument) {
  SentryMessage event = freshEvent();
  event.culprit = std::string("main.cpp(12)");
  event.message = std::string("main.cpp(12) it broke");
  EXPECT_TRUE(event.addTag("platform", "OS X"));
  // A repeated key is accepted and appended, so both pairs appear in the document in the order
  // they were added.
  EXPECT_TRUE(event.addTag("platform", "again"));
  SentryBreadCrumb first("info", "startup", "default");
  first.message = std::string("[Info: ...] Running");
  // Replaces the time set by the constructor, so the expected document can use fixed numbers.
  first.timestamp = 100;
  event.addBreadCrumb(std::move(first));
  SentryBreadCrumb second("warning", "network", "default");
  second.message = std::string("slow");
  second.timestamp = 101;
  event.addBreadCrumb(std::move(second));

  const std::string text = sentry::details::eventBody(event);
  // Looked for in the raw text, because parsing drops the whitespace.
  EXPECT_NE(text.find("\n\t\""), std::string::npos) << "tab-indented: " << text;
  Json::Value expected = parse(R"json({
        "release": "launcher-bootstrap@1.2.3", "platform": "", "culprit": "main.cpp(12)", "level": "error",
        "message": "main.cpp(12) it broke",
        "tags": [["platform", "OS X"], ["platform", "again"]],
        "breadcrumbs": {"values": [
            {"level": "info", "timestamp": 100, "message": "[Info: ...] Running", "category": "startup",
             "type": "default"},
            {"level": "warning", "timestamp": 101, "message": "slow", "category": "network", "type": "default"}
        ]}})json");
  expected["event_id"] = *event.event_id;
  expected["timestamp"] = static_cast<Json::Int64>(*event.timestamp);
  EXPECT_EQ(parse(text), expected);
}

TEST(SentryEventRecord, KeepsTheLatestThreeHundredBreadcrumbs) {
  SentryMessage event = freshEvent();
  // One more than the limit of 300. The messages "0" to "300" number the breadcrumbs, so adding
  // the last one must push out "0" and leave "1" at the front and "300" at the end.
  for (int i = 0; i < 301; ++i) {
    SentryBreadCrumb breadcrumb("info", "test", "default");
    breadcrumb.message = std::to_string(i);
    EXPECT_TRUE(event.addBreadCrumb(std::move(breadcrumb)));
    // The first breadcrumb is the one that brings the "values" list into being, so the document is
    // checked at that point too.
    if (i == 0) {
      const Json::Value body = parse(sentry::details::eventBody(event));
      ASSERT_EQ(body["breadcrumbs"]["values"].size(), 1u);
    }
  }
  const Json::Value values = parse(sentry::details::eventBody(event))["breadcrumbs"]["values"];
  ASSERT_EQ(values.size(), 300u);
  EXPECT_EQ(values[0u]["message"], "1");
  EXPECT_EQ(values[299u]["message"], "300");
}

TEST(SentryEventRecord, TagsNeedKeyAndValue) {
  SentryMessage event = freshEvent();
  // A refused tag returns false and leaves the list as it was.
  EXPECT_FALSE(event.addTag("", "value"));
  EXPECT_FALSE(event.addTag("key", ""));
  EXPECT_TRUE(event.tags->empty());
}

TEST(SentryEventRecord, ResetAsNewEventKeepsWhatEveryEventCarries) {
  SentryMessage event = freshEvent();
  event.addTag("k", "v");
  SentryBreadCrumb breadcrumb("info", "test", "default");
  event.addBreadCrumb(std::move(breadcrumb));
  event.culprit = std::string("a.cpp(1)");
  event.message = std::string("text");
  // A time far in the past, so that the check after the reset can tell a new timestamp from a kept
  // one.
  event.timestamp = 5;
  const std::string firstId = *event.event_id;

  event.resetAsNewEvent();
  EXPECT_NE(*event.event_id, firstId);
  EXPECT_EQ(*event.culprit, "");
  // The message becomes absent, not empty, and so drops out of the document; the culprit above is
  // reset to an empty string and is still written.
  EXPECT_FALSE(event.message->has_value());
  // The one second of slack covers a clock tick between the reset and this reading.
  EXPECT_GE(*event.timestamp, sentry::secondsSinceEpoch() - 1);
  EXPECT_EQ(*event.release, "launcher-bootstrap@1.2.3");
  EXPECT_EQ(*event.level, "error");
  EXPECT_EQ(event.tags->size(), 1u);
  EXPECT_EQ(event.breadcrumbs->at("values").size(), 1u);
}

// Besides the format, this checks that ids vary. Of 16 possible first digits, 200 ids should show
// nearly all, so more than 8 is a loose bound that a constant or barely changing digit still
// fails.
TEST(SentryEventId, FormatAndIndependentDigits) {
  std::set<std::string> ids;
  std::set<char> digitsAtZero;
  for (int i = 0; i < 200; ++i) {
    const std::string id = sentry::generateId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id[12], '4');
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    ids.insert(id);
    digitsAtZero.insert(id[0]);
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_GT(digitsAtZero.size(), 8u);
}

TEST(SentryTimes, SecondsAndMillisAgree) {
  const int64_t millis = sentry::millisSinceEpoch();
  const int64_t seconds = sentry::secondsSinceEpoch();
  // The milliseconds are read first, so the seconds can only be equal or later. If the readings
  // fall at 4999 ms and 5000 ms, 4999 / 1000 is 4 against 5, which is the difference of 1 allowed
  // below.
  EXPECT_LE(millis / 1000, seconds);
  EXPECT_LE(seconds - millis / 1000, 1);
}

TEST(SentryReply, IdIsReadAndOtherMembersAreUnknownKeys) {
  sentry::registerTypes();
  // Parsing and deserializing share one context, so the result holds the errors of both steps. It
  // is returned as a copy, since the context ends with the call.
  auto read = [](const std::string& text, PostResponseBody& body) {
    reflection::json::ParseRootContext context(
        [] { return std::string("Deserializing account response"); });
    Json::Value value = reflection::json::valueFromString(text, context);
    reflection::json::deserialize(reflection::TypeInfo::getMutable<PostResponseBody>(), &body,
                                  value, context);
    return context.getErrors();
  };
  PostResponseBody only;
  EXPECT_TRUE(read(R"({"id": "abc123"})", only).empty());
  EXPECT_EQ(*only.id, "abc123");

  PostResponseBody more;
  const auto errors = read(R"({"id": "x", "other": 1})", more);
  ASSERT_EQ(errors.size(), 1u);
  // Each entry pairs a location with its message, so second is the error text. The unknown member
  // is reported without stopping the known id from being read.
  EXPECT_EQ(errors.begin()->second, reflection::json::ParseContext::UNKNOWN_KEY);
  EXPECT_EQ(*more.id, "x");
}

}  // namespace
