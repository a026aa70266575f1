/*
 * Keeps the time until which sending should pause, and handles the replies that can set it. As a
 * reply arrives, write collects its body; finish then judges the request. Status 429 or 503 starts
 * a pause taken from the Retry-After header, other failures are logged, and a successful body is
 * parsed as JSON to check it. Handlers reach the Backoff through a raw pointer, so it must outlive
 * their callbacks.
 */
#include "sentry/SentryBackoff.h"

#include <json/value.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "logging/LogStream.h"
#include "reflection/JsonParseContext.h"
#include "reflection/JsonReader.h"
#include "sentry/SentryEvent.h"
#include "utils/StringUtils.h"

namespace sentry::details {

namespace {

constexpr int64_t kDefaultSeconds = 60;
// Seconds whose millisecond count still fits a signed 64-bit value.
constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;

// now + seconds * 1000, saturated at the ends of the signed 64-bit range.
int64_t deadlineAfter(int64_t now, int64_t seconds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (seconds > kMaxSeconds) return kMax;
  if (seconds < -kMaxSeconds) return kMin;
  const int64_t millis = seconds * 1000;
  // Comparing against kMax - millis avoids overflowing the sum itself: with now 500 below kMax and
  // a delay of 1 second, 1000 exceeds the 500 left and the result is kMax.
  if (millis > 0 && now > kMax - millis) return kMax;
  if (millis < 0 && now < kMin - millis) return kMin;
  return now + millis;
}

// The client's queue runs until the process ends, so a reply can arrive while
// static objects (the reader's type descriptions among them) are destroyed.
// Replies are read under this guard, and not at all once exit has begun.
struct ReplyGuard {
  std::mutex mutex;
  bool exiting = false;
};

// The guard is allocated and never deleted, so its mutex still works while static objects are
// being destroyed.
ReplyGuard& replyGuard() {
  static ReplyGuard& guard = *new ReplyGuard;
  return guard;
}

void guardRepliesAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Registered after the descriptions exist, so it runs before they go.
    registerTypes();
    std::atexit([] {
      // Taking the lock makes exit wait for a reply that is being parsed; later ones see the flag
      // and skip parsing.
      std::lock_guard<std::mutex> lock(replyGuard().mutex);
      replyGuard().exiting = true;
    });
  });
}

}  // namespace

// The deadline itself still counts as backing off, although the remaining time is then already 0.
bool Backoff::shouldBackoff() const { return deadline_.load() >= millisSinceEpoch(); }

// A new delay replaces the old deadline even when it ends sooner.
void Backoff::setBackOff(int64_t seconds) {
  deadline_.exchange(deadlineAfter(millisSinceEpoch(), seconds));
}

void Backoff::reset() { deadline_.store(0); }

int64_t Backoff::getRemainingBackoffInMillis() const {
  const int64_t now = millisSinceEpoch();
  const int64_t current = deadline_.load();
  return current > now ? current - now : 0;
}

// Uses the first non-empty matching header, and falls back to 60 seconds when there is none.
int64_t retryAfterSeconds(const std::map<std::string, std::string>& responseHeaders) {
  for (const auto& [name, value] : responseHeaders) {
    // Servers spell it "Retry-After"; header names are case-insensitive.
    if (!util::compareNoCase(name, "retry-after") || value.empty()) continue;
    const double read = std::atof(value.c_str());
    if (std::isnan(read)) return kDefaultSeconds;
    // Adding 0.5 before truncating rounds positive values to the nearest second: 1.5 becomes 2 and
    // 2.4 becomes 2.
    const double rounded = std::trunc(read + 0.5);
    // The limits are checked before the cast, since converting an out-of-range double to an
    // integer is undefined. Infinity is caught here as well.
    if (rounded >= static_cast<double>(kMaxSeconds)) return kMaxSeconds;
    if (rounded <= -static_cast<double>(kMaxSeconds)) return -kMaxSeconds;
    return static_cast<int64_t>(rounded);
  }
  return kDefaultSeconds;
}

SentryHandler::SentryHandler(Backoff* backoffState, std::atomic<std::thread::id>* postThreadId)
    : backoff_(backoffState), postThread_(postThreadId) {
  guardRepliesAtExit();
}

// The thread pointer may be null, in which case nothing is recorded.
void SentryHandler::noteThread() {
  if (postThread_) postThread_->store(std::this_thread::get_id());
}

void SentryHandler::progress(zelvik::net::NetRequest*, long long, long long) { noteThread(); }

int SentryHandler::write(zelvik::net::NetRequest* request, const char* data, size_t size) {
  noteThread();
  // A pause that begins during a transfer asks for that request to be aborted; the chunk at hand
  // is still appended.
  if (backoff_->shouldBackoff()) request->abortRequested.store(1);
  replyBody_.append(data, size);
  return 0;
}

int SentryHandler::finish(zelvik::net::NetRequest* request) {
  using logging::Severity;
  noteThread();
  if (request->status != zelvik::net::NetRequestStatus::Succeeded) {
    const int32_t code = request->responseCode;
    if (code == 429 || code == 503) {
      const int64_t seconds = retryAfterSeconds(request->responseHeaders);
      backoff_->setBackOff(seconds);
      logging::log(Severity::Info, __FILE__, __LINE__)
          << "Rate limiting activated (" << code << "). Instructed to back off for " << seconds
          << " seconds.";
    } else if (code == 413) {
      logging::log(Severity::Error, __FILE__, __LINE__) << "Payload too large response.";
    } else {
      logging::log(Severity::Error, __FILE__, __LINE__) << code << " " << request->error;
    }
    return zelvik::net::Fail;
  }

  std::lock_guard<std::mutex> guard(replyGuard().mutex);
  // Parsing would use descriptions that may already be destroyed, so the body is dropped and the
  // request finalized.
  if (replyGuard().exiting) return zelvik::net::Finalize;
  PostResponseBody reply;
  reflection::json::ParseRootContext context(
      [] { return std::string("Deserializing account response"); });
  Json::Value value = reflection::json::valueFromString(replyBody_, context);
  reflection::json::deserialize(reflection::TypeInfo::getMutable<PostResponseBody>(), &reply, value,
                                context);
  bool failed = false;
  for (const auto& [location, message] : context.getErrors()) {
    // An unknown member only warns, so a reply with extra members still succeeds. Any other error
    // fails the request, but only after the whole list has been logged.
    if (message == reflection::json::ParseContext::UNKNOWN_KEY) {
      logging::log(Severity::Warning, __FILE__, __LINE__) << location << ": " << message;
    } else {
      logging::log(Severity::Error, __FILE__, __LINE__) << location << ": " << message;
      failed = true;
    }
  }
  if (failed) {
    logging::log(Severity::Error, __FILE__, __LINE__) << "Deserialization failed";
    return zelvik::net::Fail;
  }
  return zelvik::net::Finalize;
}

}  // namespace sentry::details
