#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reflection/StructField.h"

namespace sentry {

// The system clock's time since the epoch in whole seconds and milliseconds
// (truncated toward zero); every time of crash reporting is taken this way.
int64_t secondsSinceEpoch();
int64_t millisSinceEpoch();

// A new event id: 32 lower-case hexadecimal digits, "4" at position 12, every
// other digit drawn on its own. Never throws.
std::string generateId();

namespace details {

// One breadcrumb, travelling inside every later event.
struct SentryBreadCrumb : reflection::ReflectedStruct {
  REFLECTED_STRUCT(SentryBreadCrumb);
  REFLECTED_FIELD(level, std::string) = std::string("info");
  REFLECTED_FIELD(timestamp, long long) = 0;
  REFLECTED_FIELD(message, std::string);
  REFLECTED_FIELD(category, std::string);
  REFLECTED_FIELD(type, std::string) = std::string("default");

  SentryBreadCrumb() = default;
  // The three fields given, an empty message and the time now in seconds.
  SentryBreadCrumb(const std::string& level, const std::string& category, const std::string& type);
};

// The event of the Sentry store protocol; one object is reused for every event.
struct SentryMessage : reflection::ReflectedStruct {
  REFLECTED_STRUCT(SentryMessage);
  REFLECTED_FIELD(release, std::string);
  REFLECTED_FIELD(platform, std::string);
  REFLECTED_FIELD(event_id, std::string);
  REFLECTED_FIELD(culprit, std::string);
  REFLECTED_FIELD(level, std::string);
  REFLECTED_FIELD(timestamp, long long) = 0;
  REFLECTED_FIELD(message, std::optional<std::string>);
  REFLECTED_FIELD(tags, std::vector<std::vector<std::string>>);
  REFLECTED_FIELD(breadcrumbs, std::map<std::string, std::vector<SentryBreadCrumb>>);
  REFLECTED_FIELD(extra, std::map<std::string, std::string>);

  // Most breadcrumbs an event carries; the oldest go first.
  static constexpr size_t kMaxBreadCrumbs = 300;

  // A new event id and timestamp (now, in seconds); culprit emptied, message
  // absent. Release, platform, level, tags, breadcrumbs and extra stay.
  void resetAsNewEvent();
  // Appends [key, value]; false, and nothing changes, when either is empty.
  // Tags are never de-duplicated.
  bool addTag(const std::string& key, const std::string& value);
  // Moves the breadcrumb to the end of "values", keeping the latest 300.
  bool addBreadCrumb(SentryBreadCrumb&& breadcrumb);
};

// The service's reply to a post.
struct PostResponseBody : reflection::ReflectedStruct {
  REFLECTED_STRUCT(PostResponseBody);
  REFLECTED_FIELD(id, std::string);
};

// The request body of an event: its JSON written by the JSON library's
// default stream writer (tab-indented).
std::string eventBody(const SentryMessage& event);

}  // namespace details

// Registers the event, breadcrumb and reply types with their fields.
void registerTypes();

}  // namespace sentry
