#include "sentry/SentryClient.h"

#include <utility>

#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "platform/Platform.h"
#include "reflection/JsonParseContext.h"
#include "sentry/SentryStreams.h"

namespace sentry {

namespace details {

Configuration::Configuration(const std::string& schemeText, const std::string& key,
                             const std::string& hostName, const std::string& project)
    : scheme(schemeText),
      publicKey(key),
      host(hostName),
      projectId(project),
      baseUrl(scheme + "://" + host),
      storeUrl(baseUrl + "/api/" + projectId + "/store/"),
      enabled(!scheme.empty() && !publicKey.empty() && !host.empty() && !projectId.empty()) {}

std::string createAuthHeader(const std::string& publicKey, const std::string& clientName) {
  return "Sentry sentry_version=7, sentry_key=" + publicKey + ", sentry_client=" + clientName;
}

}  // namespace details

namespace {

constexpr int64_t kPostTimeoutMs = 20000;

// The file and line of a report or log prefix: the text between the last ": "
// before the first "]" and that "]"; empty when there is no such text.
std::string culpritOf(const std::string& text) {
  const auto close = text.find(']');
  if (close == std::string::npos) return std::string();
  const auto colon = text.rfind(": ", close);
  if (colon == std::string::npos) return std::string();
  return text.substr(colon + 2, close - (colon + 2));
}

// The culprit, a blank and the text after the prefix; the whole text when
// nothing follows a prefix or there is none.
std::string messageOf(const std::string& scrubbed, const std::string& culprit) {
  const auto close = scrubbed.find(']');
  if (close == std::string::npos || close + 2 >= scrubbed.size()) return scrubbed;
  return culprit + " " + scrubbed.substr(close + 2);
}

}  // namespace

void SentryClient::initialize(const std::string& release, const std::string& host,
                              const std::string& projectId, const std::string& publicKey) {
  {
    // Held while the client is built, so that the first reports of its
    // queue's worker wait for it; building it reports nothing.
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (!instance) instance = new SentryClient(release, host, projectId, publicKey);
  }
  // Tags go through the pointer like every report: never under its mutex.
  safeAddTag("platform", zelvik::platform::getOSFriendlyName());
  safeAddTag("platform_version", zelvik::platform::getOSVersion());
  safeAddTag("platform_arch", zelvik::platform::getOSArchitecture());
}

SentryClient::SentryClient(const std::string& release, const std::string& host,
                           const std::string& projectId, const std::string& publicKey)
    : config_("https", publicKey, host, projectId),
      queue_(std::make_unique<zelvik::net::NetQueue>()) {
  registerTypes();
  event_.release = release;
}

SentryClient::~SentryClient() {
  // The queue's handlers point at the back-off: end them first.
  queue_.reset();
}

bool SentryClient::isAboutOwnPost(const std::string& text) const {
  if (std::this_thread::get_id() == postThread_.load()) return true;
  return config_.enabled && text.find(config_.storeUrl) != std::string::npos;
}

void SentryClient::captureMessage(const details::Severity& severity, const std::string& text) {
  if (!config_.enabled || backoffState_.shouldBackoff()) return;
  // A post that keeps failing would otherwise report itself without end.
  if (isAboutOwnPost(text)) return;

  auto request = std::make_shared<zelvik::net::NetRequest>(config_.storeUrl);
  request->method = zelvik::net::NetRequestMethod::POST;
  request->setContentType("application/json");
  request->timeoutMs = kPostTimeoutMs;
  request->userAgent = details::SENTRY_CLIENT_NAME_AND_VERSION;
  request->headers["X-Sentry-Auth"] =
      details::createAuthHeader(config_.publicKey, details::SENTRY_CLIENT_NAME_AND_VERSION);
  request->setHandler(std::make_shared<details::SentryHandler>(&backoffState_, &postThread_));

  // Scrubbed before the event mutex is taken: the two locks never nest.
  const std::string scrubbed = filter(text);
  // Cut from the unscrubbed text, so that scrubbing cannot move its bounds,
  // and then scrubbed itself: no registered string may leave the machine.
  const std::string culprit = filter(culpritOf(text));
  std::string message = messageOf(scrubbed, culprit);
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    event_.resetAsNewEvent();
    event_.culprit = culprit;
    event_.message = std::move(message);
    event_.level = details::severityToString(severity);
    request->body = details::eventBody(event_);
  }
  queue_->queue_action(std::move(request));
}

void SentryClient::captureException(const std::string&) {}

void SentryClient::addBreadCrumb(details::SentryBreadCrumb&& breadcrumb) {
  breadcrumb.message = filter(breadcrumb.message);
  std::lock_guard<std::mutex> lock(eventMutex_);
  event_.addBreadCrumb(std::move(breadcrumb));
}

void SentryClient::addTag(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(eventMutex_);
  event_.addTag(key, value);
}

std::string SentryClient::filter(const std::string& text) { return scrubList_.filter(text); }

std::string SentryClient::blacklist(const std::string& text) { return scrubList_.add(text); }

details::SentryMessage SentryClient::currentEvent() const {
  std::lock_guard<std::mutex> lock(eventMutex_);
  return event_;
}

bool reportParseErrors(reflection::json::ParseRootContext& context, const std::string& name,
                       unsigned int budget) {
  using details::Category;
  using details::Severity;
  if (!context.hasErrors()) return true;
  bool failed = false;
  for (const auto& [location, message] : context.getErrors()) {
    if (message == reflection::json::ParseContext::UNKNOWN_KEY) {
      logBreadCrumb(Severity::Warning, __FILE__, __LINE__, Category::Parsing, "default")
          << logging::log(logging::Severity::Warning, __FILE__, __LINE__) << name << ": "
          << location << ": " << message;
      continue;
    }
    failed = true;
    if (budget > 0) {
      --budget;
      logBreadCrumb(Severity::Error, __FILE__, __LINE__, Category::Parsing, "default")
          << logging::log(logging::Severity::Error, __FILE__, __LINE__) << name << ": " << location
          << ": " << message;
    } else {
      logging::log(logging::Severity::Error, __FILE__, __LINE__)
          << name << ": " << location << ": " << message;
    }
  }
  if (!failed) return true;
  logMessage(Severity::Error, __FILE__, __LINE__) << "Failed json parsing";
  return false;
}

}  // namespace sentry
