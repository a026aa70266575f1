#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sentry/SentryBackoff.h"
#include "sentry/SentryEvent.h"
#include "sentry/SentryReportClient.h"
#include "sentry/SentryScrubList.h"
#include "sentry/SentryTypes.h"

namespace reflection::json {
class ParseRootContext;
}

namespace zelvik::net {
class NetQueue;
}

namespace sentry {

namespace details {

// The report endpoint. The public key is a secret of the build: never log it.
struct Configuration {
  Configuration(const std::string& scheme, const std::string& publicKey, const std::string& host,
                const std::string& projectId);

  std::string scheme;
  std::string publicKey;
  std::string host;
  std::string projectId;
  // scheme + "://" + host
  std::string baseUrl;
  // baseUrl + "/api/" + projectId + "/store/"
  std::string storeUrl;
  // Scheme, public key, host and project id are all non-empty.
  bool enabled;
};

// The "X-Sentry-Auth" header value: version 7, the key, the client name.
std::string createAuthHeader(const std::string& publicKey, const std::string& clientName);

}  // namespace details

// The process's crash-report client (Sentry store protocol, version 7): turns
// report texts into events and posts each as JSON through a request queue of
// its own, obeying the service's rate limiting. A client whose endpoint is
// incomplete keeps tags, breadcrumbs and the scrub list but never posts.
// Never destroyed once installed; its queue runs until the process ends.
class SentryClient : public ReportClient {
 public:
  // Installs the process's client, once (a later call keeps it), then tags
  // every future event with "platform", "platform_version" and
  // "platform_arch". The network library must be initialised first.
  static void initialize(const std::string& release, const std::string& host,
                         const std::string& projectId, const std::string& publicKey);

  // A client of its own (initialize makes the process's one); its queue's
  // worker starts at once.
  SentryClient(const std::string& release, const std::string& host, const std::string& projectId,
               const std::string& publicKey);
  // Stops the queue (reports still open are lost). Nothing in the program
  // destroys its client.
  ~SentryClient() override;
  SentryClient(const SentryClient&) = delete;
  SentryClient& operator=(const SentryClient&) = delete;

  // Builds one event from the text and posts it; returns at once. Dropped
  // when the client is disabled or backing off, and when it reports on the
  // client's own posts (which would feed an endless chain of posts).
  void captureMessage(const details::Severity& severity, const std::string& text) override;
  // Does nothing.
  void captureException(const std::string& text);
  // Keeps the breadcrumb (message scrubbed) for every later event; the latest 300.
  void addBreadCrumb(details::SentryBreadCrumb&& breadcrumb) override;
  // Adds [key, value] to every future event; nothing when either is empty.
  void addTag(const std::string& key, const std::string& value) override;
  // The text with every registered string replaced by "...".
  std::string filter(const std::string& text) override;
  // Registers text (at least 4 bytes) and its doubled-backslash form; returns text.
  std::string blacklist(const std::string& text) override;

  const details::Configuration& configuration() const { return config_; }
  const details::Backoff& backoff() const { return backoffState_; }
  // A copy of the event as it stands (tags, breadcrumbs, last event's fields).
  details::SentryMessage currentEvent() const;

 private:
  // Whether a report concerns this client's own posts: it comes from the
  // queue's worker or names the store URL.
  bool isAboutOwnPost(const std::string& text) const;

  details::Configuration config_;
  std::unique_ptr<zelvik::net::NetQueue> queue_;
  details::Backoff backoffState_;
  details::SentryMessage event_;
  mutable std::mutex eventMutex_;
  details::ScrubList scrubList_;
  // The queue's worker, as seen by the handlers of the posts.
  std::atomic<std::thread::id> postThread_{};
};

// Reports the errors of a typed JSON parse of document `name`: "Unknown key"
// errors as Warning breadcrumbs, others as Error breadcrumbs while `budget`
// lasts and as Error log lines after; then, if any error other than an
// unknown key was found, the event "Failed json parsing". True when none was.
bool reportParseErrors(reflection::json::ParseRootContext& context, const std::string& name,
                       unsigned int budget);

}  // namespace sentry
