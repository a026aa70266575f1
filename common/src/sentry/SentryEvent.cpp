/*
 * Supplies the times, random ids and JSON text that crash-report events are made of. One event
 * object serves again and again: resetAsNewEvent gives it a new id and time, while tags and
 * breadcrumbs carry over, and eventBody then writes the whole through its reflected fields.
 * Nothing here locks an event, so SentryClient makes these calls under its event mutex. Its
 * constructor runs registerTypes before any event is built.
 */
#include "sentry/SentryEvent.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "reflection/JsonWriter.h"
#include "reflection/Registration.h"

namespace sentry {
namespace {

int64_t microsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One 32-bit value from the system's random source; a made-up one when the
// source cannot be opened or read (std::random_device throws then).
uint32_t randomSeed() {
  try {
    std::random_device device("/dev/urandom");
    return static_cast<uint32_t>(device());
  } catch (...) {
    static std::atomic<uint64_t> counter{0};
    uint64_t mixed =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The counter changes the input even when two calls on one thread read the same clock tick.
    // The shifts and the multiplication then spread the high bits into the low 32, which are the
    // ones kept.
    mixed ^= std::hash<std::thread::id>()(std::this_thread::get_id()) + 0x9e3779b97f4a7c15ULL +
             (counter.fetch_add(1) << 6);
    mixed ^= mixed >> 33;
    mixed *= 0xff51afd7ed558ccdULL;
    mixed ^= mixed >> 33;
    return static_cast<uint32_t>(mixed);
  }
}

char randomHexDigit() {
  // The engine's states run from 1 to 2147483646, so a draw of 2147483647 leaves the remainder 0
  // and is seeded as 1.
  uint32_t seed = randomSeed() % 2147483647u;
  if (seed == 0) seed = 1;
  std::minstd_rand engine(seed);
  std::uniform_int_distribution<int> digit(0, 15);
  return "0123456789abcdef"[digit(engine)];
}

}  // namespace

// Division drops the fraction: 1999999 microseconds give 1 second here and 1999 milliseconds
// below.
int64_t secondsSinceEpoch() { return microsSinceEpoch() / 1000000; }

int64_t millisSinceEpoch() { return microsSinceEpoch() / 1000; }

std::string generateId() {
  std::string id(32, '0');
  // Index 12 counts from zero and is the version digit of a random UUID written without dashes.
  // The other 31 digits each take a seed of their own.
  for (size_t i = 0; i < id.size(); ++i) id[i] = i == 12 ? '4' : randomHexDigit();
  return id;
}

namespace details {

SentryBreadCrumb::SentryBreadCrumb(const std::string& levelName, const std::string& categoryName,
                                   const std::string& typeName)
    : level(levelName),
      timestamp(static_cast<long long>(secondsSinceEpoch())),
      category(categoryName),
      type(typeName) {}

void SentryMessage::resetAsNewEvent() {
  event_id = generateId();
  culprit = std::string();
  message = std::nullopt;
  timestamp = static_cast<long long>(secondsSinceEpoch());
}

bool SentryMessage::addTag(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return false;
  tags->push_back({key, value});
  return true;
}

bool SentryMessage::addBreadCrumb(SentryBreadCrumb&& breadcrumb) {
  // The first breadcrumb creates the "values" list, since operator[] inserts a missing key.
  std::vector<SentryBreadCrumb>& values = (*breadcrumbs)["values"];
  values.push_back(std::move(breadcrumb));
  // One call adds one entry, so a full list reaches 301 at most and a single erase brings it back
  // to 300.
  if (values.size() > kMaxBreadCrumbs) values.erase(values.begin());
  return true;
}

std::string eventBody(const SentryMessage& event) {
  const Json::Value json =
      reflection::json::serialize(reflection::TypeInfo::getMutable<SentryMessage>(), &event);
  std::ostringstream out;
  out << json;
  return out.str();
}

}  // namespace details

void registerTypes() {
  reflection::registerType<details::SentryMessage>();
  reflection::registerType<details::PostResponseBody>();
}

}  // namespace sentry
