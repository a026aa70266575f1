#pragma once

// A crash-report client double that records what reaches it; installed as the
// process's client for a scope. Usable from any test program (include
// "sentry/RecordingClient.h").

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sentry/SentryReportClient.h"

namespace sentry::testing {

struct CapturedEvent {
  details::Severity severity;
  std::string text;
};

class RecordingClient : public ReportClient {
 public:
  void captureMessage(const details::Severity& severity, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back({severity, text});
  }
  void addBreadCrumb(details::SentryBreadCrumb&& breadcrumb) override {
    std::lock_guard<std::mutex> lock(mutex);
    breadcrumbs.push_back(std::move(breadcrumb));
  }
  void addTag(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mutex);
    tags.emplace_back(key, value);
  }
  // Replaces each string given to `blacklist` by "...".
  std::string filter(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::string result = text;
    for (const std::string& entry : blacklisted) {
      for (size_t at = result.find(entry); at != std::string::npos;
           at = result.find(entry, at + 3)) {
        result.replace(at, entry.size(), "...");
      }
    }
    return result;
  }
  std::string blacklist(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!text.empty()) blacklisted.push_back(text);
    return text;
  }

  std::vector<CapturedEvent> capturedEvents() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::vector<details::SentryBreadCrumb> capturedBreadCrumbs() {
    std::lock_guard<std::mutex> lock(mutex);
    return breadcrumbs;
  }

  std::mutex mutex;
  std::vector<CapturedEvent> events;
  std::vector<details::SentryBreadCrumb> breadcrumbs;
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<std::string> blacklisted;
};

// Makes `client` the process's client for a scope (null: no client), then
// puts the previous one back.
class ScopedClient {
 public:
  explicit ScopedClient(ReportClient* client) {
    std::lock_guard<std::mutex> lock(ReportClient::instanceMutex);
    previous_ = ReportClient::instance;
    ReportClient::instance = client;
  }
  ~ScopedClient() {
    std::lock_guard<std::mutex> lock(ReportClient::instanceMutex);
    ReportClient::instance = previous_;
  }
  ScopedClient(const ScopedClient&) = delete;
  ScopedClient& operator=(const ScopedClient&) = delete;

 private:
  ReportClient* previous_ = nullptr;
};

}  // namespace sentry::testing
